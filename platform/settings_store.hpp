#pragma once
// Small persisted settings by key ("orvel.useVirtualDesktop"): switches, integers and arrays of
// small records (JSON objects). A value written is read back by the next read, also after a
// restart of the process. Thread-safe.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/runtime/json_codec.hpp"

namespace orvel {

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  // Absent when the key is missing or holds another type.
  virtual std::optional<bool> boolValue(std::string_view key) = 0;
  virtual std::optional<std::int64_t> integerValue(std::string_view key) = 0;
  // An array of JSON objects; absent when the key is missing or holds something else.
  virtual std::optional<Json> records(std::string_view key) = 0;
  virtual void setBool(std::string_view key, bool value) = 0;
  virtual void setInteger(std::string_view key, std::int64_t value) = 0;
  virtual void setRecords(std::string_view key, const Json& array) = 0;
  virtual void remove(std::string_view key) = 0;
};

}  // namespace orvel
