#pragma once
// Test helpers for operations that fail with OrvelError.
#include <optional>
#include <ostream>

#include "core/protocol/orvel_error.hpp"

namespace orvel {

// Lets GoogleTest print the error's text in failure messages.
inline void PrintTo(const OrvelError& error, std::ostream* out) {
  *out << error.what();
}

// The OrvelError that f throws, if any.
template <class F>
std::optional<OrvelError> thrownError(F&& f) {
  try {
    f();
  } catch (const OrvelError& error) {
    return error;
  }
  return std::nullopt;
}

}  // namespace orvel
