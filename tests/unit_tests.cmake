# The unit-test sources, one list for both systems: every unit/*_test.cpp is built for Linux and,
# cross-built, run on Windows under wine. A file that cannot run on one system goes in that
# system's list below, its reason beside it.
file(GLOB unit_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/unit/*_test.cpp)

# Not built for Windows, one "<file>  # <reason>" a line.
set(unit_tests_not_on_windows
  unsent_cap_test.cpp  # reads TCP_NOTSENT_LOWAT back; Windows has no unsent cap to read
  peer_owner_test.cpp  # wine's TCP table names no process for its own sockets here, at about a second a read
)
# Linux only (not built for Windows or macOS), one "<file>  # <reason>" a line.
set(unit_tests_linux_only
  closer_test.cpp  # the closer runs on Linux alone: its ready set is epoll
  ready_set_test.cpp  # the other systems have no ready set
)
# Windows only (not built for Linux or macOS), one "<file>  # <reason>" a line.
set(unit_tests_not_on_linux)
# Not run under qemu's user mode (the ARM suite removes them), one "<file>  # <reason>" a line.
set(unit_tests_not_under_qemu
  peer_owner_test.cpp  # qemu passes no socket-diagnostics netlink through: no owner can be named
)

if(WIN32)
  set(excluded ${unit_tests_not_on_windows} ${unit_tests_linux_only})
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(excluded ${unit_tests_not_on_linux})
else()
  set(excluded ${unit_tests_not_on_linux} ${unit_tests_linux_only})
endif()
foreach(file IN LISTS excluded)
  if(NOT EXISTS ${CMAKE_CURRENT_LIST_DIR}/unit/${file})
    message(FATAL_ERROR "unit_tests.cmake excludes ${file}, which is not in tests/unit")
  endif()
  list(REMOVE_ITEM unit_test_sources ${CMAKE_CURRENT_LIST_DIR}/unit/${file})
endforeach()
