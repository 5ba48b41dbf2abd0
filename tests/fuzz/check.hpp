/*
 * Prints the failed condition's own text with its place, then aborts, which a fuzzing engine
 * records as a crash.
 */
#pragma once
// A property that does not hold is a finding: say which, and stop the run.

#include <cstdio>
#include <cstdlib>

// Unlike assert, this stays active under NDEBUG. The do-while makes it one statement, usable in an
// unbraced if with an else.
#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "property failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__);                     \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)
