#include "startup/worker.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <unwind.h>

namespace {

using ombrix::startup::run_isolated;

// Stands for a handle the worker owns: it must be released however the work ends.
struct Held {
    bool* released;
    explicit Held(bool* flag) : released(flag) {}
    ~Held() { *released = true; }
};

// An exception that is not C++'s (another language's, thrown through the worker). `catch (...)`
// catches it, but std::current_exception() cannot hold it and gives a null pointer.
[[noreturn]] void throw_foreign_exception()
{
    auto* exception = new _Unwind_Exception{};
    exception->exception_class = 0x4f4d425249580000; // "OMBRIX\0\0", not the C++ runtime's class
    exception->exception_cleanup = [](_Unwind_Reason_Code, _Unwind_Exception* done) { delete done; };
    _Unwind_RaiseException(exception);
    std::abort(); // reached only if nothing catches it
}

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
        {"foreign exception", [] { throw_foreign_exception(); }, "worker ended abnormally\n"},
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
