# Cross-builds for aarch64-windows-gnu with Zig (zig/toolchain.cmake).
set(OMBRIX_ZIG_TARGET aarch64-windows-gnu)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR arm64)
include(${CMAKE_CURRENT_LIST_DIR}/zig/toolchain.cmake)
