#include "core/security/handshake_gate.hpp"

#include <utility>
#include <vector>

#include "core/security/established_connection.hpp"

namespace orvel {

std::shared_ptr<HandshakeGate> HandshakeGate::create(Limits limits) {
  return std::shared_ptr<HandshakeGate>(new HandshakeGate(limits));
}

HandshakeGate::~HandshakeGate() {
  for (auto& [id, entry] : entries_) end(entry);
}

void HandshakeGate::setReadyHandler(ReadyHandler handler) {
  std::lock_guard lock(mutex_);
  readyHandler_ = std::move(handler);
}

bool HandshakeGate::admit(const std::string& source, std::shared_ptr<Connection> connection,
                          std::shared_ptr<Executor> queue) {
  std::uint64_t id = 0;
  std::optional<Entry> evicted;
  {
    std::lock_guard lock(mutex_);
    const auto share = perSource_.find(source);
    const bool sourceFull = share != perSource_.end() && share->second >= limits_.perSource;
    if (!closed_ && !held_ && !sourceFull) {
      // Ids grow, so the first entry is the oldest.
      if (entries_.size() >= limits_.handshakes && !entries_.empty())
        evicted = takeLocked(entries_.begin()->first);
      id = ++nextId_;
      entries_.emplace(id, Entry{source, connection, queue, {}});
      ++perSource_[source];
    }
  }
  if (evicted) end(*evicted);
  if (id == 0) {
    connection->cancel();
    return false;
  }
  const std::weak_ptr<HandshakeGate> weak = weak_from_this();
  auto deadline = queue->postAfter(limits_.timeout, [weak, id] {
    if (auto self = weak.lock()) self->expire(id);
  });
  bool ended = false;
  {
    std::lock_guard lock(mutex_);
    const auto at = entries_.find(id);
    if (at != entries_.end())
      at->second.deadline = deadline;
    else
      ended = true;  // closed meanwhile
  }
  if (ended) {
    deadline.cancel();
    return true;
  }
  connection->setStateHandler(
      [weak, id](ConnectionState state, const std::optional<ConnectionError>&) {
        if (auto self = weak.lock()) self->handleState(id, state);
      });
  connection->start(std::move(queue));
  return true;
}

void HandshakeGate::handleState(std::uint64_t id, ConnectionState state) {
  if (state == ConnectionState::setup || state == ConnectionState::preparing) return;
  auto entry = take(id);
  if (!entry) return;
  if (state != ConnectionState::ready) return end(*entry);
  entry->deadline.cancel();
  entry->connection->setStateHandler(nullptr);
  ReadyHandler handler;
  {
    std::lock_guard lock(mutex_);
    if (!closed_ && !held_) handler = readyHandler_;
  }
  if (!handler) {
    entry->connection->cancel();
    return;
  }
  handler(EstablishedConnection::create(entry->connection, entry->queue), entry->queue);
}

void HandshakeGate::expire(std::uint64_t id) {
  if (auto entry = take(id)) end(*entry);
}

std::optional<HandshakeGate::Entry> HandshakeGate::take(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  return takeLocked(id);
}

std::optional<HandshakeGate::Entry> HandshakeGate::takeLocked(std::uint64_t id) {
  const auto at = entries_.find(id);
  if (at == entries_.end()) return std::nullopt;
  auto node = entries_.extract(at);
  const auto share = perSource_.find(node.mapped().source);
  if (share != perSource_.end() && --share->second == 0) perSource_.erase(share);
  return std::move(node.mapped());
}

// A handshake that failed, timed out or was given up: its connection closes now.
void HandshakeGate::end(Entry& entry) {
  entry.deadline.cancel();
  entry.connection->setStateHandler(nullptr);
  entry.connection->cancel();
}

void HandshakeGate::setHeld(bool held) {
  {
    std::lock_guard lock(mutex_);
    held_ = held;
  }
  if (held) endAll();
}

void HandshakeGate::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  endAll();
}

void HandshakeGate::endAll() {
  std::vector<Entry> ending;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, entry] : entries_) ending.push_back(std::move(entry));
    entries_.clear();
    perSource_.clear();
  }
  for (auto& entry : ending) end(entry);
}

std::size_t HandshakeGate::inProgress() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::size_t HandshakeGate::inProgress(const std::string& source) const {
  std::lock_guard lock(mutex_);
  const auto share = perSource_.find(source);
  return share == perSource_.end() ? 0 : share->second;
}

}  // namespace orvel
