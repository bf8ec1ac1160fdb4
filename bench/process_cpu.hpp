#pragma once
// CPU time of the whole process (every thread), so that the cost per byte shows apart from
// how busy the machine is.
#include <time.h>

namespace orvel {

inline double processCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace orvel
