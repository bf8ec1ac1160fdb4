#include "platform/linux/journal_log.hpp"

#include <sys/stat.h>
#include <sys/uio.h>
#include <syslog.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/runtime/display_text.hpp"

namespace orvel {

namespace {

constexpr const char* identifier = "orvel-host";
constexpr std::string_view messageField = "MESSAGE=";

// systemd names the journal stream it gave a service as "device:inode" in JOURNAL_STREAM.
bool stderrIsJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  struct stat status {};
  if (!stream || ::fstat(STDERR_FILENO, &status) != 0) return false;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) return false;
  return device == status.st_dev && inode == status.st_ino;
}

void toStderr(LogLevel level, std::string_view message) {
  // One write per line, so lines from several threads never interleave.
  std::string line = identifier;
  line.append(level == LogLevel::error ? " error: " : " info: ").append(message).append("\n");
  [[maybe_unused]] const auto n = ::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace

JournalLog::JournalLog() : stderrIsJournal_(stderrIsJournal()) {
  ::openlog(identifier, LOG_PID, LOG_USER);
}

JournalLog::~JournalLog() {
  ::closelog();
}

std::vector<std::string> JournalLog::fields(LogLevel level, std::string_view message,
                                            const LogContext& context) {
  std::vector<std::string> result = {
      std::string(messageField) + displayText(message),
      "PRIORITY=" + std::to_string(level == LogLevel::error ? LOG_ERR : LOG_INFO),
      std::string("SYSLOG_IDENTIFIER=") + identifier};
  for (const auto& [name, value] : {std::pair{"ORVEL_EVENT=", &context.event},
                                    {"ORVEL_SESSION=", &context.session},
                                    {"ORVEL_CLIENT=", &context.client}}) {
    if (!value->empty()) result.push_back(name + displayText(*value));
  }
  return result;
}

void JournalLog::info(std::string_view message) {
  record(LogLevel::info, message, {});
}

void JournalLog::error(std::string_view message) {
  record(LogLevel::error, message, {});
}

void JournalLog::record(LogLevel level, std::string_view message, const LogContext& context) {
  // A client's name or reason may hold escapes and line breaks: every reader of the journal,
  // syslog or stderr sees them replaced.
  const auto entry = fields(level, message, context);
  std::vector<iovec> parts;
  for (const auto& field : entry) parts.push_back({const_cast<char*>(field.data()), field.size()});
  const auto shown = std::string_view(entry.front()).substr(messageField.size());
  if (sd_journal_sendv(parts.data(), static_cast<int>(parts.size())) < 0)
    ::syslog(level == LogLevel::error ? LOG_ERR : LOG_INFO, "%.*s", static_cast<int>(shown.size()),
             shown.data());
  if (!stderrIsJournal_) toStderr(level, shown);
}

}  // namespace orvel
