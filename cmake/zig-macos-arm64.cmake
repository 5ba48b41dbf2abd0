# Cross-builds for aarch64-macos with Zig (zig/toolchain.cmake).
set(OMBRIX_ZIG_TARGET aarch64-macos)
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR arm64)
include(${CMAKE_CURRENT_LIST_DIR}/zig/toolchain.cmake)
