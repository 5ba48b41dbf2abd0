# A Release program carries nothing of where or when it was built, so that two builds of one
# commit, in any directories, give the same bytes: source and build paths written as relative
# ones, no symbol table (it names the objects), and on Windows no link time in the PE header.
# Other builds keep full paths for the debugger.
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  foreach(target ombrix_core ombrix-server)
    target_compile_options(${target} PRIVATE
      -ffile-prefix-map=${PROJECT_SOURCE_DIR}/= -ffile-prefix-map=${CMAKE_BINARY_DIR}/=)
  endforeach()
  target_link_options(ombrix-server PRIVATE -s)
  # GNU ld's and LLVM's lld (Zig's) spell the fixed PE time differently.
  if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_link_options(ombrix-server PRIVATE -Wl,--no-insert-timestamp)
  elseif(WIN32)
    target_link_options(ombrix-server PRIVATE -Wl,/Brepro)
    # lld leaves the header's checksum 0; signing fills it in, and taking the signature off must
    # give back the very bytes built.
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    add_custom_command(TARGET ombrix-server POST_BUILD
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/pe_checksum.py $<TARGET_FILE:ombrix-server>
      VERBATIM)
  endif()
endif()
