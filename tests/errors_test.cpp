// How a fault that nothing contains ends the program, the same on every machine.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/errors.h"

namespace kestrune {
namespace {

// Stands for program end: the real endings never return.
struct Ended {
    // The text handed to the ending, kept so that the test can compare it once the throw has left
    // the call.
    std::string Told;
};

// Throwing keeps the noreturn promise, since control never comes back to the caller, and still
// lets the test go on to its next case.
[[noreturn]] void EndAfterFault(const std::string& Text) { throw Ended{Text}; }

TEST(FaultEnding, AFaultIsToldOnceAndEndsTheProgram) {
    const struct {
        const char* Why;
        // A plain function pointer is enough, because the lambdas below capture nothing.
        void (*Fault)();
        std::string Told;
    } Cases[] = {
        {"a failure of the platform", [] { throw OperationError(ErrorNumber::DeviceIoError, "Device I/O error"); },
         "The updater met an unexpected fault and ends: error 57 - Device I/O error"},
        {"a fault of the program", [] { throw std::logic_error("no such row"); },
         "The updater met an unexpected fault and ends: no such row"},
        {"something that is no exception", [] { throw 3; }, "The updater met an unexpected fault and ends."},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Why);
        try {
            RunOrEndAfterFault(Case.Fault, EndAfterFault);
            ADD_FAILURE() << "the program went on after the fault";
        } catch (const Ended& End) {
            EXPECT_EQ(End.Told, Case.Told);
        }
    }
}

TEST(FaultEnding, WorkWithoutAFaultGivesItsResult) {
    bool Ending = false;
    // This ending returns instead of throwing, so a call made by mistake shows in the flag; the 42
    // has to come through unchanged.
    EXPECT_EQ(RunOrEndAfterFault([] { return 42; }, [&](const std::string&) { Ending = true; }), 42);
    EXPECT_FALSE(Ending);
}

}  // namespace
}  // namespace kestrune
