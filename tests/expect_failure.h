// For tests that call a machine's services directly: whether an operation fails with the
// failure number the core acts on, and tells the user something.
#pragma once

#include <gtest/gtest.h>

#include <utility>

#include "platform/errors.h"

namespace kestrune {

/// Succeeds when Operation throws an OperationError numbered Number with a description;
/// use as EXPECT_TRUE(FailsWith(ErrorNumber::FileInUse, [&] { ... })) << what was tried.
template <class Operation>
::testing::AssertionResult FailsWith(int Number, Operation&& Run) {
    try {
        std::forward<Operation>(Run)();
    } catch (const OperationError& Failure) {
        if (Failure.Number != Number) {
            return ::testing::AssertionFailure() << "failed with error " << Failure.Number << " - " << Failure.Description
                                                 << ", expected error " << Number;
        }
        if (Failure.Description.empty()) return ::testing::AssertionFailure() << "error " << Number << " without a description";
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "did not fail, expected error " << Number;
}

}  // namespace kestrune
