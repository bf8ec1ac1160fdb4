#pragma once
// The log in the systemd journal, under the identifier "orvel-host", with the context as the
// fields ORVEL_EVENT, ORVEL_SESSION and ORVEL_CLIENT; syslog when the journal is not there.
// Each line also goes to stderr, unless stderr is itself the journal (a systemd service).
#include <string>
#include <vector>

#include "platform/log.hpp"

namespace orvel {

class JournalLog final : public Log {
 public:
  JournalLog();
  ~JournalLog() override;
  JournalLog(const JournalLog&) = delete;
  JournalLog& operator=(const JournalLog&) = delete;

  void info(std::string_view message) override;
  void error(std::string_view message) override;
  void record(LogLevel level, std::string_view message, const LogContext& context) override;

  // The journal entry's fields, "NAME=value" each.
  static std::vector<std::string> fields(LogLevel level, std::string_view message,
                                         const LogContext& context);

 private:
  const bool stderrIsJournal_;
};

}  // namespace orvel
