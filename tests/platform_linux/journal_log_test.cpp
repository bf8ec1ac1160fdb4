#include "platform/linux/journal_log.hpp"

#include <gtest/gtest.h>

namespace orvel {
namespace {

TEST(JournalLog, FieldsCarryTheContextAndLeaveOutWhatIsEmpty) {
  struct Case {
    LogLevel level;
    LogContext context;
    std::vector<std::string> want;
  } cases[] = {
      {LogLevel::info, {}, {"MESSAGE=Listening", "PRIORITY=6", "SYSLOG_IDENTIFIER=orvel-host"}},
      {LogLevel::error,
       {"session-ended", "6c1f", "Tablet\nforged line"},
       {"MESSAGE=Listening", "PRIORITY=3", "SYSLOG_IDENTIFIER=orvel-host",
        "ORVEL_EVENT=session-ended", "ORVEL_SESSION=6c1f", "ORVEL_CLIENT=Tablet\nforged line"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(JournalLog::fields(c.level, "Listening", c.context), c.want);
}

}  // namespace
}  // namespace orvel
