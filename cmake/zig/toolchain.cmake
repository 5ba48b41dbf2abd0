# Cross-builds with Zig's clang, libc++ and the target system's headers and import libraries
# (cmake/zig/bin/, .ci/install-deps). Included by a toolchain file per target, which sets
# OMBRIX_ZIG_TARGET, CMAKE_SYSTEM_NAME and CMAKE_SYSTEM_PROCESSOR first.
set(zig_bin ${CMAKE_CURRENT_LIST_DIR}/bin)
set(CMAKE_C_COMPILER ${zig_bin}/${OMBRIX_ZIG_TARGET}-cc)
set(CMAKE_CXX_COMPILER ${zig_bin}/${OMBRIX_ZIG_TARGET}-c++)
set(CMAKE_AR ${zig_bin}/${OMBRIX_ZIG_TARGET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${zig_bin}/${OMBRIX_ZIG_TARGET}-ranlib CACHE FILEPATH "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(CMAKE_SYSTEM_NAME STREQUAL "Darwin")
  # Zig brings the SDK and picks the oldest macOS it supports (13.0); CMake must add no -isysroot,
  # -arch or -mmacosx-version-min of its own.
  set(CMAKE_OSX_SYSROOT "" CACHE PATH "")
  set(CMAKE_OSX_DEPLOYMENT_TARGET "" CACHE STRING "")
  set(CMAKE_OSX_ARCHITECTURES "" CACHE STRING "")
  # CMake's Darwin support looks for these once a C project (GoogleTest) is enabled.
  set(CMAKE_INSTALL_NAME_TOOL llvm-install-name-tool-19)
  set(CMAKE_OTOOL llvm-otool-19)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(CMAKE_RC_COMPILER llvm-windres-19)
  string(REPLACE "-windows-gnu" "-w64-mingw32" rc_target ${OMBRIX_ZIG_TARGET})
  set(CMAKE_RC_FLAGS_INIT "--target=${rc_target}")
endif()
