#include "platform/linux/journal_log.hpp"

#include <gtest/gtest.h>

namespace orvel {
namespace {

TEST(JournalLog, FieldsCarryTheContextAndLeaveOutWhatIsEmpty) {
  struct Case {
    LogLevel level;
    std::string message;
    LogContext context;
    std::vector<std::string> want;
  } cases[] = {
      {LogLevel::info,
       "Listening",
       {},
       {"MESSAGE=Listening", "PRIORITY=6", "SYSLOG_IDENTIFIER=orvel-host"}},
      // What came from a client is shown with its control characters replaced.
      {LogLevel::error,
       "Refused: \x1B[2Jgone",
       {"session-ended", "6c1f", "Tablet\nforged line\xE2\x80\xAE"},
       {"MESSAGE=Refused: \xEF\xBF\xBD[2Jgone", "PRIORITY=3", "SYSLOG_IDENTIFIER=orvel-host",
        "ORVEL_EVENT=session-ended", "ORVEL_SESSION=6c1f",
        "ORVEL_CLIENT=Tablet\xEF\xBF\xBD"
        "forged line\xEF\xBF\xBD"}},
  };
  for (const auto& c : cases) EXPECT_EQ(JournalLog::fields(c.level, c.message, c.context), c.want);
}

}  // namespace
}  // namespace orvel
