#pragma once
// The host's log in syslog (journald reads it) under the identifier "orvel-host"; every line
// also goes to stderr. Thread-safe: syslog and stderr writes are atomic per line.
#include "platform/log.hpp"

namespace orvel {

class SyslogLog final : public Log {
 public:
  SyslogLog();
  ~SyslogLog() override;
  SyslogLog(const SyslogLog&) = delete;
  SyslogLog& operator=(const SyslogLog&) = delete;

  void info(std::string_view message) override;
  void error(std::string_view message) override;
};

}  // namespace orvel
