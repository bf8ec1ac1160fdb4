#include "core/runtime/system_error.hpp"

#include <system_error>

namespace orvel {

void throwSystemError(const char* what, int error) {
  throw std::system_error(error, std::generic_category(), what);
}

}  // namespace orvel
