#pragma once
// Lets through only the progress reports that change what the user sees: the first of a
// transfer and each new whole percent, so a large transfer hops to the main executor at most
// about a hundred times. Plain value; one thread.
#include <cstdint>
#include <string>

namespace orvel {

class ProgressGate {
 public:
  // done of total bytes (total 0 counts as complete).
  static int percent(std::int64_t done, std::int64_t total);

  bool admit(const std::string& name, std::int64_t done, std::int64_t total);

 private:
  std::string name_;
  int shown_ = -1;
};

}  // namespace orvel
