#include "platform/fake/fake_services.hpp"

#include <stdlib.h>

#include <system_error>

namespace orvel {

std::optional<bool> FakeSettingsStore::boolValue(std::string_view key) {
  auto value = raw(key);
  if (!value.is_boolean()) return std::nullopt;
  return value.get<bool>();
}

std::optional<std::int64_t> FakeSettingsStore::integerValue(std::string_view key) {
  auto value = raw(key);
  if (!value.is_number_integer()) return std::nullopt;
  return value.get<std::int64_t>();
}

std::optional<Json> FakeSettingsStore::records(std::string_view key) {
  auto value = raw(key);
  if (!value.is_array()) return std::nullopt;
  return value;
}

void FakeSettingsStore::setBool(std::string_view key, bool value) {
  setRaw(key, value);
}
void FakeSettingsStore::setInteger(std::string_view key, std::int64_t value) {
  setRaw(key, value);
}
void FakeSettingsStore::setRecords(std::string_view key, const Json& array) {
  setRaw(key, array);
}

void FakeSettingsStore::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  if (auto it = values_.find(key); it != values_.end()) values_.erase(it);
}

Json FakeSettingsStore::raw(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  return it == values_.end() ? Json() : it->second;
}

void FakeSettingsStore::setRaw(std::string_view key, Json value) {
  std::lock_guard lock(mutex_);
  values_.insert_or_assign(std::string(key), std::move(value));
}

FakeFolders::FakeFolders() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvel-folders-XXXXXX").string();
  if (!::mkdtemp(pattern.data()))
    throw std::system_error(errno, std::generic_category(), "mkdtemp");
  root_ = pattern;
}

FakeFolders::~FakeFolders() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

namespace {
class FakeActivity final : public PowerActivity {
 public:
  explicit FakeActivity(std::shared_ptr<std::atomic<int>> count) : count_(std::move(count)) {
    ++*count_;
  }
  ~FakeActivity() override { --*count_; }

 private:
  std::shared_ptr<std::atomic<int>> count_;
};
}  // namespace

std::unique_ptr<PowerActivity> FakePower::beginActivity(const std::string&) {
  return std::make_unique<FakeActivity>(active_);
}

void FakeLog::info(std::string_view message) {
  record(LogLevel::info, message, {});
}

void FakeLog::error(std::string_view message) {
  record(LogLevel::error, message, {});
}

void FakeLog::record(LogLevel level, std::string_view message, const LogContext& context) {
  std::lock_guard lock(mutex_);
  lines_.push_back((level == LogLevel::error ? "error: " : "info: ") + std::string(message));
  contexts_.push_back(context);
}

std::vector<std::string> FakeLog::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<LogContext> FakeLog::contexts() const {
  std::lock_guard lock(mutex_);
  return contexts_;
}

void FakeLog::forgetHistory() {
  std::lock_guard lock(mutex_);
  lines_.clear();
  contexts_.clear();
}

}  // namespace orvel
