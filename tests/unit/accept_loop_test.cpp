#include "startup/accept_loop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <system_error>
#include <vector>

#include "http/http_error.hpp"
#include "platform/resource_exhaustion.hpp"

namespace {

using namespace std::chrono_literals;
using ombrix::startup::accept_retry_pause;

std::error_code system_error(std::errc code) { return {static_cast<int>(code), std::system_category()}; }

TEST(AcceptRetryPause, WaitsOnlyWhenResourcesRanOut)
{
    struct Case {
        std::error_code failure;
        bool waits;
    };
    const std::vector<Case> cases = {
        // No descriptor in the process or the system, no buffer space, no memory.
        {system_error(std::errc::too_many_files_open), true},
        {system_error(std::errc::too_many_files_open_in_system), true},
        {system_error(std::errc::no_buffer_space), true},
        {system_error(std::errc::not_enough_memory), true},
        {std::make_error_code(std::errc::too_many_files_open), true},
        // A peer that went away while queued, an interruption: try again at once.
        {system_error(std::errc::connection_aborted), false},
        {system_error(std::errc::interrupted), false},
        {system_error(std::errc::protocol_error), false},
        {system_error(std::errc::operation_would_block), false},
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
