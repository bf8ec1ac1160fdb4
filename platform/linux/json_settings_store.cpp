#include "platform/linux/json_settings_store.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/runtime/atomic_file.hpp"

namespace orvel {

namespace {

std::filesystem::path homeFolder() {
  const char* home = std::getenv("HOME");
  return home && *home ? std::filesystem::path(home) : std::filesystem::path("/");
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
  return replaceFileAtomically(file_, values_.dump(2) + "\n", 0600);
}

void JsonSettingsStore::report(const std::optional<std::string>& problem) {
  if (problem && log_) log_->error(*problem);
}

}  // namespace orvel
