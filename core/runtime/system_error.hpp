#pragma once
// Failed system calls as exceptions: std::system_error in the generic category, so callers
// compare against std::errc.
#include <cerrno>

namespace orvel {

// what is the message shown to the user ("Could not read the selected file").
[[noreturn]] void throwSystemError(const char* what, int error = errno);

}  // namespace orvel
