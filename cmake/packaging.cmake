# What `cmake --install` puts where, and the release archive CPack makes of it:
#   Linux:   ombrix-server-<version>-linux-<cpu>.tar.gz, bin/ombrix-server, share/doc/ombrix-server/
#            and the manual page, share/man/man1/ombrix-server.1
#   macOS:   ombrix-server-<version>-macos-<cpu>.tar.gz, laid out as on Linux
#   Windows: ombrix-server-<version>-windows-<cpu>.zip, the bare .exe, and the bundle ombrix-viewer/
#            (the .exe beside the demo viewer, so that unzipping it and double-clicking the .exe
#            opens the viewer)
# Both hold the README, the documents it links to (docs/, beside it, so that its links hold), the
# changelog and the licence. CPack takes its times from SOURCE_DATE_EPOCH; the rest of what would
# make two builds of one commit differ is fixed after it (packaging_post_build.cmake).
# A Linux archive for x86_64 or aarch64 also gives the Debian package, ombrix-server_<version>_
# <amd64|arm64>.deb, made from the archive (debian_package.py). On Windows, the .exe is signed
# before it is zipped when cpack's environment names a certificate (sign_windows_program.cmake).

include(GNUInstallDirs)
set(CMAKE_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/ombrix-server)

if(WIN32)
  set(program_dir .)
  set(doc_dir .)
  set(package_suffix windows)
  set(CPACK_GENERATOR ZIP)
else()
  set(program_dir ${CMAKE_INSTALL_BINDIR})
  set(doc_dir ${CMAKE_INSTALL_DOCDIR})
  string(TOLOWER ${CMAKE_SYSTEM_NAME} package_suffix)
  if(APPLE)
    set(package_suffix macos)
  endif()
  set(CPACK_GENERATOR TGZ)
endif()

install(TARGETS ombrix-server RUNTIME DESTINATION ${program_dir} COMPONENT Runtime)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${doc_dir} COMPONENT Documentation)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs DESTINATION ${doc_dir} COMPONENT Documentation)
if(NOT WIN32) # a Windows user has no man; --help and the README say the same there
  install(FILES ${PROJECT_SOURCE_DIR}/man/ombrix-server.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT Documentation)
endif()
if(WIN32)
  # The viewer's generator stays out of the bundle.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/viewer/ DESTINATION ombrix-viewer COMPONENT Bundle
          PATTERN tools EXCLUDE)
  install(TARGETS ombrix-server RUNTIME DESTINATION ombrix-viewer COMPONENT Bundle)
endif()

set(CPACK_PACKAGE_NAME ombrix-server)
set(CPACK_PACKAGE_VENDOR ombrix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME
    ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${package_suffix}-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_VERBATIM_VARIABLES ON)
find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND)
  set(CPACK_OMBRIX_PYTHON ${Python3_EXECUTABLE})
  set(CPACK_OMBRIX_NORMALISE_ARCHIVE ${CMAKE_CURRENT_LIST_DIR}/normalise_archive.py)
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/packaging_post_build.cmake)
  # A Linux archive for a processor Debian names also gives the Debian package
  # (debian_package.py, made from the archive by the post-build script).
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    set(CPACK_OMBRIX_DEBIAN_ARCHITECTURE amd64)
  elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(CPACK_OMBRIX_DEBIAN_ARCHITECTURE arm64)
  endif()
  set(CPACK_OMBRIX_DEBIAN_PACKAGE ${CMAKE_CURRENT_LIST_DIR}/debian_package.py)
else()
  message(STATUS "Python 3 not found: archives keep the order and owners CPack gives them, and no .deb")
endif()
if(WIN32)
  # Signs the .exe in CPack's staging folder, before it is zipped, when AUTHENTICODE_PFX is set
  # in cpack's environment (make dist AUTHENTICODE_PFX=...).
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/sign_windows_program.cmake)
endif()
# Where `cpack` in this build directory writes the archive (the Windows tests open it).
set(OMBRIX_PACKAGE_FILE ${CMAKE_BINARY_DIR}/${CPACK_PACKAGE_FILE_NAME}.${CPACK_GENERATOR})
string(REPLACE ".TGZ" ".tar.gz" OMBRIX_PACKAGE_FILE ${OMBRIX_PACKAGE_FILE})
string(REPLACE ".ZIP" ".zip" OMBRIX_PACKAGE_FILE ${OMBRIX_PACKAGE_FILE})

include(CPack)
