#pragma once
// The host's log: progress at the default level, failures at the error level. Thread-safe.
#include <string_view>

namespace orvel {

class Log {
 public:
  virtual ~Log() = default;
  virtual void info(std::string_view message) = 0;
  virtual void error(std::string_view message) = 0;
};

}  // namespace orvel
