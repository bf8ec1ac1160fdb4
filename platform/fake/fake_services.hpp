#pragma once
// The small in-memory facilities for tests: permissions, settings, folders in a temporary
// directory, power activities and a log that keeps its lines. Each is thread-safe.
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/folders.hpp"
#include "platform/log.hpp"
#include "platform/permissions.hpp"
#include "platform/power.hpp"
#include "platform/settings_store.hpp"

namespace orvel {

class FakePermissions final : public Permissions {
 public:
  std::atomic<bool> screen{true};
  std::atomic<bool> input{true};
  std::atomic<int> prompts{0};

  bool screenRecording() override { return screen; }
  bool requestScreenRecording() override { return screen; }
  bool accessibility(bool prompt) override {
    if (prompt) ++prompts;
    return input;
  }
};

class FakeSettingsStore final : public SettingsStore {
 public:
  std::optional<bool> boolValue(std::string_view key) override;
  std::optional<std::int64_t> integerValue(std::string_view key) override;
  std::optional<Json> records(std::string_view key) override;
  void setBool(std::string_view key, bool value) override;
  void setInteger(std::string_view key, std::int64_t value) override;
  void setRecords(std::string_view key, const Json& array) override;
  void remove(std::string_view key) override;
  // The raw value, for assertions; null when absent.
  Json raw(std::string_view key) const;
  void setRaw(std::string_view key, Json value);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Json, std::less<>> values_;
};

// Folders inside a fresh temporary directory that is removed with the object.
class FakeFolders final : public Folders {
 public:
  FakeFolders();
  ~FakeFolders() override;
  FakeFolders(const FakeFolders&) = delete;
  FakeFolders& operator=(const FakeFolders&) = delete;

  std::filesystem::path applicationData() override { return root_ / "data"; }
  std::filesystem::path downloads() override { return root_ / "Downloads"; }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

class FakePower final : public Power {
 public:
  std::unique_ptr<PowerActivity> beginActivity(const std::string& reason) override;
  int activeCount() const { return *active_; }

 private:
  std::shared_ptr<std::atomic<int>> active_ = std::make_shared<std::atomic<int>>(0);
};

class FakeLog final : public Log {
 public:
  void forgetHistory();  // drops the lines and their contexts
  void info(std::string_view message) override;
  void error(std::string_view message) override;
  void record(LogLevel level, std::string_view message, const LogContext& context) override;
  // "info: ..." and "error: ..." lines in order.
  std::vector<std::string> lines() const;
  // The context of each line, in the same order (empty for lines without one).
  std::vector<LogContext> contexts() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<LogContext> contexts_;
};

}  // namespace orvel
