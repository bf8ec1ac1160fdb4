#pragma once
// What another process holds, read from /proc: open descriptors, resident memory, and the local
// ports of its UDP sockets (to find a host's media port from outside).
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvel::soak {

struct ProcessUse {
  std::size_t descriptors = 0;
  std::size_t residentKiB = 0;
};

// Zeroes when the process is gone.
ProcessUse processUse(pid_t pid);
std::vector<std::uint16_t> udpPorts(pid_t pid);

}  // namespace orvel::soak
