#include "startup/worker.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using ombrix::startup::run_isolated;

// Stands for a handle the worker owns: it must be released however the work ends.
struct Held {
    bool* released;
    explicit Held(bool* flag) : released(flag) {}
    ~Held() { *released = true; }
};

TEST(RunIsolated, AWorkerThatFailsEndsAloneWithOneLine)
{
    struct Case {
        std::string name;
        std::function<void()> fail;
        std::string report;
    };
    const std::vector<Case> cases = {
        {"completes", [] {}, ""},
        {"out of memory", [] { throw std::bad_alloc(); }, "worker ended abnormally: out of memory\n"},
        {"exception", [] { throw std::runtime_error("boom"); }, "worker ended abnormally: boom\n"},
        {"anything thrown", [] { throw 42; }, "worker ended abnormally\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool released = false;
        bool ran = false;
        testing::internal::CaptureStderr();
        run_isolated([&] {
            Held held(&released);
            ran = true;
            c.fail();
        });
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.report);
        EXPECT_TRUE(ran);
        EXPECT_TRUE(released);
    }
}

} // namespace
