#pragma once
// Which windows the window list and the window layout lease look at: the platform's application
// windows grouped by application in the order each application first appears front to back, at
// most windowsPerApplication of each, the host's own never. Stateless.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/windows.hpp"

namespace orvel {

inline constexpr std::size_t windowsPerApplication = 32;

// ownProcess: the host's process id.
std::vector<ApplicationWindow> candidateWindows(Windows& windows, std::int64_t ownProcess);

}  // namespace orvel
