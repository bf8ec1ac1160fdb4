#pragma once
// The facility under CredentialStore: one byte value per (service, account), with update,
// add and copy operations that answer keychain-style statuses (0 success, negative failure).
// MemoryCredentialItems, the trivial in-memory backend, doubles as the fake in tests.
// Thread-safety: each implementation says; MemoryCredentialItems is guarded by one mutex.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/runtime/bytes.hpp"

namespace orvel {

class CredentialItems {
 public:
  // Statuses, stable across runs and machines.
  static constexpr std::int32_t success = 0;
  static constexpr std::int32_t itemNotFound = -25300;
  static constexpr std::int32_t duplicateItem = -25299;
  static constexpr std::int32_t notAvailable = -25291;  // the store's folder cannot be used
  // The store's folder is a symbolic link, belongs to someone else, or others may write to it.
  static constexpr std::int32_t unsafeFolder = -25243;
  static constexpr std::int32_t writePermission = -61;
  static constexpr std::int32_t diskFull = -34;
  static constexpr std::int32_t ioFailure = -36;

  virtual ~CredentialItems() = default;

  // Replaces the value of an existing item; itemNotFound when there is none.
  virtual std::int32_t update(std::string_view service, std::string_view account,
                              ByteView data) = 0;
  // Creates an item; duplicateItem when one exists already.
  virtual std::int32_t add(std::string_view service, std::string_view account, ByteView data) = 0;
  // The item's value into data; itemNotFound when there is none.
  virtual std::int32_t copy(std::string_view service, std::string_view account, Bytes& data) = 0;
};

class MemoryCredentialItems final : public CredentialItems {
 public:
  std::int32_t update(std::string_view service, std::string_view account, ByteView data) override;
  std::int32_t add(std::string_view service, std::string_view account, ByteView data) override;
  std::int32_t copy(std::string_view service, std::string_view account, Bytes& data) override;

  // Scripted refusals: the next update/add answers this status instead of doing its work.
  void failNextUpdate(std::int32_t status);
  void failNextAdd(std::int32_t status);
  std::size_t itemCount() const;

 private:
  using Key = std::pair<std::string, std::string>;
  mutable std::mutex mutex_;
  std::map<Key, Bytes> items_;
  std::optional<std::int32_t> updateFailure_;
  std::optional<std::int32_t> addFailure_;
};

}  // namespace orvel
