#include "platform/linux/syslog_log.hpp"

#include <syslog.h>
#include <unistd.h>

#include <string>

namespace orvel {

namespace {

void toStderr(std::string_view level, std::string_view message) {
  // One write per line, so lines from several threads never interleave.
  std::string line = "orvel-host ";
  line.append(level).append(": ").append(message).append("\n");
  [[maybe_unused]] const auto n = ::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace

SyslogLog::SyslogLog() {
  ::openlog("orvel-host", LOG_PID, LOG_USER);
}

SyslogLog::~SyslogLog() {
  ::closelog();
}

void SyslogLog::info(std::string_view message) {
  ::syslog(LOG_INFO, "%.*s", static_cast<int>(message.size()), message.data());
  toStderr("info", message);
}

void SyslogLog::error(std::string_view message) {
  ::syslog(LOG_ERR, "%.*s", static_cast<int>(message.size()), message.data());
  toStderr("error", message);
}

}  // namespace orvel
