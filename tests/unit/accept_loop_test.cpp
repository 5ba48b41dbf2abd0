#include "startup/accept_loop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <system_error>
#include <vector>

#include "http/connection/http_error.hpp"
#include "platform/system_error.hpp"

// The system's own failure codes, for the table below.
#ifdef _WIN32
#include "platform/win32/windows.hpp"
#else
#include <cerrno>
#endif

namespace {

using namespace std::chrono_literals;
using ombrix::startup::accept_retry_pause;

std::error_code system_error(int code) { return {code, std::system_category()}; }

TEST(AsksOwnerAtAccept, AtTheBoundOrWhileOtherUsersAreAbout)
{
    // (at the bound, another user's connection seen lately, asked on the accept loop)
    const bool cases[][3] = {{false, false, false}, {true, false, true}, {false, true, true}, {true, true, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(ombrix::startup::asks_owner_at_accept(c[0], c[1]), c[2]) << c[0] << c[1];
    }
}

TEST(AcceptRetryPause, WaitsOnlyWhenResourcesRanOut)
{
    struct Case {
        std::error_code failure;
        bool waits;
    };
    const std::vector<Case> cases = {
#ifdef _WIN32
        // No socket handle, no buffer space, no memory, no system resources.
        {system_error(WSAEMFILE), true},
        {system_error(WSAENOBUFS), true},
        {system_error(ERROR_NOT_ENOUGH_MEMORY), true},
        {system_error(ERROR_OUTOFMEMORY), true},
        {system_error(ERROR_NO_SYSTEM_RESOURCES), true},
        // A peer that went away while queued, an interruption: try again at once.
        {system_error(WSAECONNRESET), false},
        {system_error(WSAEINTR), false},
        {system_error(WSAEWOULDBLOCK), false},
        {system_error(ERROR_FILE_NOT_FOUND), false},
        // A POSIX number means something else here: 24 is ERROR_BAD_LENGTH, not EMFILE.
        {system_error(24), false},
#else
        // No descriptor in the process or the system, no buffer space, no memory.
        {system_error(EMFILE), true},
        {system_error(ENFILE), true},
        {system_error(ENOBUFS), true},
        {system_error(ENOMEM), true},
        {std::make_error_code(std::errc::too_many_files_open), true},
        // A peer that went away while queued, an interruption: try again at once.
        {system_error(ECONNABORTED), false},
        {system_error(EINTR), false},
        {system_error(EPROTO), false},
        {system_error(EWOULDBLOCK), false},
#endif
        // The same number in a category of the program's own is not the system's.
        {ombrix::http::make_error_code(ombrix::http::HttpError::zero_bytes_written), false},
        {{static_cast<int>(std::errc::too_many_files_open), ombrix::http::http_error_category()}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure.message());
        EXPECT_EQ(ombrix::platform::is_resource_exhaustion(c.failure), c.waits);
        const auto pause = accept_retry_pause(c.failure);
        if (c.waits) {
            EXPECT_GE(pause, 10ms);
            EXPECT_LE(pause, 50ms);
        } else {
            EXPECT_EQ(pause, 0ms);
        }
    }
}

} // namespace
