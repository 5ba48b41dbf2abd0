# Cross-builds for x86_64-windows-gnu with Zig (zig/toolchain.cmake).
set(OMBRIX_ZIG_TARGET x86_64-windows-gnu)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/zig/toolchain.cmake)
