#pragma once
// The host's log: progress at the default level, failures at the error level. Thread-safe.
#include <string>
#include <string_view>

namespace orvel {

// What a line is about, for logs that keep fields apart from the text (the journal). Empty
// fields are left out. The client's name travels only here, never inside the text.
struct LogContext {
  std::string event;    // a short stable name: "session-requested", "session-ended", …
  std::string session;  // the session's identifier
  std::string client;   // the name the client gave
};

enum class LogLevel { info, error };

class Log {
 public:
  virtual ~Log() = default;
  virtual void info(std::string_view message) = 0;
  virtual void error(std::string_view message) = 0;
  // A line with its fields; a log without fields keeps the text.
  virtual void record(LogLevel level, std::string_view message, const LogContext&) {
    level == LogLevel::error ? error(message) : info(message);
  }
};

}  // namespace orvel
