#include "core/security/credential_items.hpp"

namespace orvel {

std::int32_t MemoryCredentialItems::update(std::string_view service, std::string_view account,
                                           ByteView data) {
  std::lock_guard lock(mutex_);
  if (auto failure = std::exchange(updateFailure_, std::nullopt)) return *failure;
  auto it = items_.find(Key(service, account));
  if (it == items_.end()) return itemNotFound;
  it->second.assign(data.begin(), data.end());
  return success;
}

std::int32_t MemoryCredentialItems::add(std::string_view service, std::string_view account,
                                        ByteView data) {
  std::lock_guard lock(mutex_);
  if (auto failure = std::exchange(addFailure_, std::nullopt)) return *failure;
  const bool inserted = items_.try_emplace(Key(service, account), data.begin(), data.end()).second;
  return inserted ? success : duplicateItem;
}

std::int32_t MemoryCredentialItems::copy(std::string_view service, std::string_view account,
                                         Bytes& data) {
  std::lock_guard lock(mutex_);
  auto it = items_.find(Key(service, account));
  if (it == items_.end()) return itemNotFound;
  data = it->second;
  return success;
}

void MemoryCredentialItems::failNextUpdate(std::int32_t status) {
  std::lock_guard lock(mutex_);
  updateFailure_ = status;
}

void MemoryCredentialItems::failNextAdd(std::int32_t status) {
  std::lock_guard lock(mutex_);
  addFailure_ = status;
}

std::size_t MemoryCredentialItems::itemCount() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

}  // namespace orvel
