# The system tests (tests/system) of every build, from one list: the built program driven over
# sockets as a child process, started directly or through the runner that runs it on this
# machine (wine, qemu). Included by the plain, Windows and ARM test lists.
#
#   ombrix_system_tests(SERVER [<runner>] <program> [PREFIX <name prefix>] [LABELS <label>...]
#                       [ENVIRONMENT <name=value>...] [FIXTURES_REQUIRED <fixture>...])
#
# Registers <prefix>system.startup, .preferred_ports, .requests and .real_client, labelled LABELS
# and `system`. Where the program runs natively on Linux, also .peers (other accounts' programs,
# as root), .coarse_stamps (a file system with 1-second times, as root) and the fault tests (load, exhaustion,
# closed pipes, stray bytes), labelled `faults` instead so that the quick loop can leave them out:
# they read the server's threads, descriptors, CPU time and address space from /proc and use
# prlimit, and under an emulator those are the emulator's.

set(OMBRIX_SYSTEM_TESTS_DIR ${CMAKE_CURRENT_LIST_DIR}/system)

function(ombrix_system_tests)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "PREFIX" "SERVER;LABELS;ENVIRONMENT;FIXTURES_REQUIRED")
  list(LENGTH arg_SERVER words)
  if(words EQUAL 0 OR words GREATER 2)
    message(FATAL_ERROR "ombrix_system_tests: SERVER takes the program, or one runner and the program")
  endif()
  list(POP_BACK arg_SERVER program)
  set(runner ${arg_SERVER})
  set(environment ${arg_ENVIRONMENT} "OMBRIX_SERVER=${program}")
  # The test program with a short stall time (tests/CMakeLists.txt), for the one case that needs it.
  if(TARGET short_times_test_server)
    list(APPEND environment "OMBRIX_SHORT_TIMES_SERVER=$<TARGET_FILE:short_times_test_server>"
                            "OMBRIX_STALLED_BODY_MS=${OMBRIX_SHORT_STALLED_BODY_MS}")
  endif()
  if(OMBRIX_SANITIZE OR OMBRIX_TSAN)
    list(APPEND environment "OMBRIX_SANITIZED=1") # allocators that keep freed memory
  endif()
  set(labels ${arg_LABELS} system)
  set(timeout 300)
  if(runner)
    list(APPEND environment "OMBRIX_SERVER_RUNNER=${runner}")
    set(timeout 600) # an emulated program is slower
  endif()
  # The start-up cases written for one system run against that system's build only.
  set(platform_startup test_startup.PosixStartupTest)
  if(WIN32)
    set(platform_startup test_startup.WindowsStartupTest)
  endif()

  # Python is named by its path: as a target it would be run through the build's emulator too.
  function(ombrix_system_test name)
    add_test(NAME ${arg_PREFIX}${name} COMMAND ${Python3_EXECUTABLE} -m unittest -v ${ARGN}
             WORKING_DIRECTORY ${OMBRIX_SYSTEM_TESTS_DIR})
    set_tests_properties(${arg_PREFIX}${name} PROPERTIES ENVIRONMENT "${environment}"
                         LABELS "${labels}" TIMEOUT ${timeout})
    if(arg_FIXTURES_REQUIRED)
      set_tests_properties(${arg_PREFIX}${name} PROPERTIES FIXTURES_REQUIRED "${arg_FIXTURES_REQUIRED}")
    endif()
  endfunction()

  ombrix_system_test(system.startup test_startup.StartupTest ${platform_startup})
  ombrix_system_test(system.preferred_ports test_startup.PreferredPortTest)
  set_tests_properties(${arg_PREFIX}system.preferred_ports PROPERTIES RESOURCE_LOCK preferred_ports)
  ombrix_system_test(system.requests test_requests)
  ombrix_system_test(system.real_client test_real_client)

  if(runner OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
  endif()
  # Other accounts' programs: needs root, as the thread limit does.
  ombrix_system_test(system.peers test_peers)
  set_tests_properties(${arg_PREFIX}system.peers PROPERTIES SKIP_REGULAR_EXPRESSION "skipped 'needs root")
  # A file system with 1-second times, loop-mounted: needs root as well.
  ombrix_system_test(system.coarse_stamps test_coarse_stamps)
  set_tests_properties(${arg_PREFIX}system.coarse_stamps PROPERTIES SKIP_REGULAR_EXPRESSION "skipped 'needs root")
  set(faults ${arg_PREFIX}system.faults ${arg_PREFIX}system.faults.load ${arg_PREFIX}system.faults.thread_limit
             ${arg_PREFIX}system.faults.hoard ${arg_PREFIX}system.faults.bound)
  ombrix_system_test(system.faults test_faults.ExhaustionTest.test_descriptor_exhaustion_does_not_spin
                     test_faults.ClosedPipeTest test_faults.StrayBytesTest)
  ombrix_system_test(system.faults.load test_faults.LoadTest)
  ombrix_system_test(system.faults.bound test_faults.BoundTest)
  ombrix_system_test(system.faults.hoard
                     test_faults.HoardTest.test_fifteen_thousand_idle_connections_hold_at_most_the_bound)
  # Needs root: shown as skipped without it, a failure under CI=true.
  ombrix_system_test(system.faults.thread_limit
                     test_faults.ExhaustionTest.test_thread_limit_closes_the_extra_connections_and_goes_on
                     test_faults.HoardTest.test_a_hoard_leaves_the_account_room_to_start_programs)
  set_tests_properties(${arg_PREFIX}system.faults.thread_limit PROPERTIES
                       SKIP_REGULAR_EXPRESSION "skipped 'needs root")
  # The load runs alone: a thousand threads and a CPU-time measurement should not share the machine.
  set_tests_properties(${faults} PROPERTIES RUN_SERIAL TRUE)
  set_tests_properties(${arg_PREFIX}system.faults.load ${arg_PREFIX}system.faults.hoard PROPERTIES TIMEOUT 900) # slow under ThreadSanitizer
  # A memory cap cannot coexist with a sanitizer's shadow memory.
  if(NOT OMBRIX_SANITIZE AND NOT OMBRIX_TSAN)
    ombrix_system_test(system.faults.out_of_memory test_faults.AbnormalWorkerTest)
    ombrix_system_test(system.faults.memory test_faults.HeldHeadMemoryTest test_faults.StalledDownloadMemoryTest)
    list(APPEND faults ${arg_PREFIX}system.faults.out_of_memory ${arg_PREFIX}system.faults.memory)
  endif()
  set(labels ${arg_LABELS} faults)
  set_tests_properties(${faults} PROPERTIES LABELS "${labels}")
endfunction()
