#pragma once
// Test helper: asserts that work throws OrvelError with the given case, or exactly the given
// error (case, status and text).
#include <gtest/gtest.h>

#include "core/protocol/orvel_error.hpp"

namespace orvel::testing {

template <class F>
::testing::AssertionResult throwsOrvelError(F&& work, OrvelError::Case expected) {
  try {
    work();
  } catch (const OrvelError& e) {
    if (e.errorCase() == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "threw \"" << e.what() << "\" instead";
  }
  return ::testing::AssertionFailure() << "did not throw";
}

template <class F>
::testing::AssertionResult throwsOrvelError(F&& work, const OrvelError& expected) {
  try {
    work();
  } catch (const OrvelError& e) {
    if (e == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "threw \"" << e.what() << "\" instead of \"" << expected.what() << "\"";
  }
  return ::testing::AssertionFailure() << "did not throw";
}

}  // namespace orvel::testing
