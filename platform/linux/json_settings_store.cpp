#include "platform/linux/json_settings_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/runtime/file_descriptor.hpp"

namespace orvel {

namespace {

std::filesystem::path homeFolder() {
  const char* home = std::getenv("HOME");
  return home && *home ? std::filesystem::path(home) : std::filesystem::path("/");
}

std::string errnoText(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const auto n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::filesystem::path JsonSettingsStore::defaultPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // The XDG rules ignore relative paths.
  std::filesystem::path base =
      config && *config == '/' ? std::filesystem::path(config) : homeFolder() / ".config";
  return base / "orvel" / "settings.json";
}

JsonSettingsStore::JsonSettingsStore(std::filesystem::path file, std::shared_ptr<Log> log)
    : file_(std::move(file)), log_(std::move(log)) {}

std::optional<bool> JsonSettingsStore::boolValue(std::string_view key) {
  const auto v = value(key);
  if (!v.is_boolean()) return std::nullopt;
  return v.get<bool>();
}

std::optional<std::int64_t> JsonSettingsStore::integerValue(std::string_view key) {
  const auto v = value(key);
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

std::optional<Json> JsonSettingsStore::records(std::string_view key) {
  auto v = value(key);
  if (!v.is_array()) return std::nullopt;
  for (const auto& item : v) {
    if (!item.is_object()) return std::nullopt;
  }
  return v;
}

void JsonSettingsStore::setBool(std::string_view key, bool value) {
  change(key, Json(value));
}

void JsonSettingsStore::setInteger(std::string_view key, std::int64_t value) {
  change(key, Json(value));
}

void JsonSettingsStore::setRecords(std::string_view key, const Json& array) {
  change(key, array);
}

void JsonSettingsStore::remove(std::string_view key) {
  change(key, std::nullopt);
}

Json JsonSettingsStore::value(std::string_view key) {
  Json result;
  std::optional<std::string> problem;
  {
    std::lock_guard lock(mutex_);
    loadLocked();
    problem = std::exchange(loadProblem_, std::nullopt);
    if (const auto it = values_.find(key); it != values_.end()) result = *it;
  }
  report(problem);
  return result;
}

void JsonSettingsStore::change(std::string_view key, std::optional<Json> value) {
  std::optional<std::string> problem;
  std::optional<std::string> saveProblem;
  {
    std::lock_guard lock(mutex_);
    loadLocked();
    problem = std::exchange(loadProblem_, std::nullopt);
    if (value) {
      values_[std::string(key)] = std::move(*value);
    } else {
      values_.erase(std::string(key));
    }
    saveProblem = saveLocked();
  }
  report(problem);
  report(saveProblem);
}

void JsonSettingsStore::loadLocked() {
  if (loaded_) return;
  loaded_ = true;
  std::ifstream in(file_, std::ios::binary);
  if (!in) return;  // no file yet: no settings
  std::ostringstream text;
  text << in.rdbuf();
  try {
    auto parsed = Json::parse(text.str());
    if (!parsed.is_object()) throw std::runtime_error("not a JSON object");
    values_ = std::move(parsed);
  } catch (const std::exception& e) {
    loadProblem_ = "Settings file " + file_.string() + " is damaged (" + e.what() +
                   "); starting with empty settings";
  }
}

std::optional<std::string> JsonSettingsStore::saveLocked() {
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  if (ec) return "Cannot create " + file_.parent_path().string() + ": " + ec.message();
  std::string temporary = file_.string() + ".XXXXXX";
  FileDescriptor fd(::mkstemp(temporary.data()));
  if (!fd) return errnoText("Cannot write settings to " + file_.string());
  const std::string text = values_.dump(2) + "\n";
  if (::fchmod(fd.get(), 0600) != 0 || !writeAll(fd.get(), text) || ::fsync(fd.get()) != 0 ||
      !fd.close()) {
    auto problem = errnoText("Cannot write settings to " + temporary);
    ::unlink(temporary.c_str());
    return problem;
  }
  if (::rename(temporary.c_str(), file_.c_str()) != 0) {
    auto problem = errnoText("Cannot replace " + file_.string());
    ::unlink(temporary.c_str());
    return problem;
  }
  // The rename itself is durable once the folder is synced.
  FileDescriptor folder(::open(file_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder) ::fsync(folder.get());
  return std::nullopt;
}

void JsonSettingsStore::report(const std::optional<std::string>& problem) {
  if (problem && log_) log_->error(*problem);
}

}  // namespace orvel
