# A cross build finds no GoogleTest for its target, and a build with libc++ none for its standard
# library: Debian ships GoogleTest's sources, built here with the build's own compiler and flags.
# Our warnings do not reach them: they come with ombrix_build_options, which only targets that
# link the core carry.
set(OMBRIX_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources, for cross and libc++ builds")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${OMBRIX_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
