#pragma once
// Admission of connections that have not yet proven they hold the pairing secret: a small
// pool of handshakes in progress, a few per source address, each with its own time-out (the
// model is OpenSSH's MaxStartups). A connection beyond its source's share is cancelled at once;
// when the pool is full, the oldest handshake in it is cancelled to make room, so that silent
// sockets from many addresses cannot keep a real client out (it finishes in milliseconds, far
// sooner than a flood can cycle the pool). One that becomes ready leaves the pool and only then
// is handed over: strangers never hold the host's one session slot. While that slot is held,
// the pool is shut: with nothing to hand over to, a connection closes before its handshake.
// Threading: thread-safe, one mutex never held while calling out. Each handshake runs on the
// queue given with it, and its connection is handed over on that queue.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/runtime/executor.hpp"
#include "core/security/connection.hpp"

namespace orvel {

class HandshakeGate : public std::enable_shared_from_this<HandshakeGate> {
 public:
  struct Limits {
    std::size_t handshakes = 8;  // in progress at once, from all sources
    std::size_t perSource = 2;   // in progress at once, from one source address
    Nanos timeout = std::chrono::seconds(12);
  };
  // The connection is ready and started on queue; its new owner starts it again on the same
  // queue (EstablishedConnection replays "ready").
  using ReadyHandler = std::function<void(std::shared_ptr<Connection>, std::shared_ptr<Executor>)>;

  static std::shared_ptr<HandshakeGate> create(Limits limits);
  ~HandshakeGate();  // cancels the handshakes still in progress
  HandshakeGate(const HandshakeGate&) = delete;
  HandshakeGate& operator=(const HandshakeGate&) = delete;

  // Without a handler, connections that become ready are cancelled.
  void setReadyHandler(ReadyHandler handler);
  // Starts connection (not yet started) on queue, counted against source. False, with the
  // connection cancelled, when the source's share is full or the gate is closed.
  bool admit(const std::string& source, std::shared_ptr<Connection> connection,
             std::shared_ptr<Executor> queue);
  // Held: the owner has its session, so every handshake in progress ends and a new connection
  // is cancelled before its handshake; released: admitted again.
  void setHeld(bool held);
  // Cancels every handshake in progress; admits nothing afterwards.
  void close();

  std::size_t inProgress() const;
  std::size_t inProgress(const std::string& source) const;

 private:
  struct Entry {
    std::string source;
    std::shared_ptr<Connection> connection;
    std::shared_ptr<Executor> queue;
    TimerHandle deadline;
  };

  explicit HandshakeGate(Limits limits) : limits_(limits) {}
  void handleState(std::uint64_t id, ConnectionState state);
  void expire(std::uint64_t id);
  std::optional<Entry> take(std::uint64_t id);
  std::optional<Entry> takeLocked(std::uint64_t id);
  static void end(Entry& entry);
  void endAll();

  const Limits limits_;
  mutable std::mutex mutex_;
  ReadyHandler readyHandler_;
  std::map<std::uint64_t, Entry> entries_;
  std::map<std::string, std::size_t> perSource_;
  std::uint64_t nextId_ = 0;
  bool closed_ = false;
  bool held_ = false;
};

}  // namespace orvel
