#pragma once
// Settings kept in one JSON object file ($XDG_CONFIG_HOME/orvel/settings.json by default),
// replaced atomically on every change. A damaged file is logged once and read as empty.
// Thread-safe: one mutex guards the values and the file, never held while logging.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/log.hpp"
#include "platform/settings_store.hpp"

namespace orvel {

class JsonSettingsStore final : public SettingsStore {
 public:
  // $XDG_CONFIG_HOME/orvel/settings.json, or ~/.config/orvel/settings.json.
  static std::filesystem::path defaultPath();

  JsonSettingsStore(std::filesystem::path file, std::shared_ptr<Log> log);

  std::optional<bool> boolValue(std::string_view key) override;
  std::optional<std::int64_t> integerValue(std::string_view key) override;
  std::optional<Json> records(std::string_view key) override;
  void setBool(std::string_view key, bool value) override;
  void setInteger(std::string_view key, std::int64_t value) override;
  void setRecords(std::string_view key, const Json& array) override;
  void remove(std::string_view key) override;

 private:
  Json value(std::string_view key);
  void change(std::string_view key, std::optional<Json> value);
  void loadLocked();
  std::optional<std::string> saveLocked();
  void report(const std::optional<std::string>& problem);

  const std::filesystem::path file_;
  const std::shared_ptr<Log> log_;
  std::mutex mutex_;
  bool loaded_ = false;
  std::optional<std::string> loadProblem_;  // taken by the first caller to log it
  Json values_ = Json::object();
};

}  // namespace orvel
