#pragma once
// A framed message channel over one secure Connection: drives the connection's start and its
// time-out, turns the received stream into WireMessages, sends messages as frames with video
// stop-and-wait (one frame in flight) and at most 128 unprocessed control frames, and closes
// exactly once. An owner that finishes messages later, elsewhere, holds a receipt for each and
// the channel stops reading while too many are held, so a fast peer cannot outrun it.
// Threading: confined to its own serial queue; send, close and isVideoReady may be called from
// any thread (send and close hop to the queue). Callbacks run on the queue.
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/protocol/frame_parser.hpp"
#include "core/protocol/wire_message.hpp"
#include "core/runtime/executor.hpp"
#include "core/security/connection.hpp"

namespace orvel {

class SecureChannel : public std::enable_shared_from_this<SecureChannel> {
 public:
  static constexpr int maximumPendingControl = 128;
  static constexpr std::size_t maximumReceive = 65'536;
  static constexpr double minimumTimeoutSeconds = 1;
  static constexpr double maximumTimeoutSeconds = 30;
  // Payloads up to this size are copied behind their header (one TLS record at most).
  static constexpr std::size_t inlinePayload = 16 * 1024 - WireMessage::headerSize;

  static constexpr const char* connectedText = "TLS 1.2 PSK connected";
  static constexpr const char* overloadedText = "Control connection overloaded; reconnecting";
  static constexpr const char* localNetworkDeniedText =
      "Local network access is off for ORVEL. Enable it in iPad Settings > Privacy & Security > "
      "Local Network.";

  // queue is the channel's own serial queue ("orvel.channel"); a TlsConnection needs a strand
  // of its io_context (IoThreadPool::makeQueue).
  static std::shared_ptr<SecureChannel> create(std::shared_ptr<Connection> connection,
                                               std::shared_ptr<Executor> queue);
  SecureChannel(const SecureChannel&) = delete;
  SecureChannel& operator=(const SecureChannel&) = delete;

  // What an owner keeps while it is not finished with a received message; the message stops
  // counting against the receive limit once the last copy is gone, on any thread.
  using Receipt = std::shared_ptr<const void>;
  struct ReceiveLimit {
    std::size_t messages = 0;
    std::size_t bytes = 0;  // whole frames, header included
  };

  // Set before start; called on the queue. onHeldMessage, when set, is called instead of
  // onMessage and reading pauses while limit.messages messages or limit.bytes are held.
  std::function<void(WireMessage)> onMessage;
  std::function<void(WireMessage, Receipt)> onHeldMessage;
  ReceiveLimit limit;
  std::function<void(const std::string&)> onState;
  std::function<void()> onReady;
  std::function<void()> onClose;  // at most once

  // Starts the connection; closes it unless it is ready after timeoutSeconds, clamped to 1-30.
  // Later calls do nothing.
  void start(double timeoutSeconds);
  // completion(true) once the frame is completely written to the socket; false when the
  // channel is closed, a video frame is already in flight, the control backlog is full, the
  // message cannot be framed or the write fails. Not called when the channel is gone by then.
  void send(WireMessage message, std::function<void(bool)> completion = nullptr);
  void close();
  bool isVideoReady() const;

  const std::shared_ptr<Executor>& queue() const { return queue_; }
  // The delay start(timeoutSeconds) waits before giving up.
  static Nanos clampedTimeout(double timeoutSeconds);

 private:
  SecureChannel(std::shared_ptr<Connection> connection, std::shared_ptr<Executor> queue);

  void startNow(Nanos timeout);
  void handleState(ConnectionState state, const std::optional<ConnectionError>& error);
  void receiveNext();
  void deliver(WireMessage message);
  void released(std::size_t bytes);
  bool holdsTooMuch() const;
  void handleReceive(ByteView bytes, bool isComplete, const std::optional<ConnectionError>& error);
  void sendNow(WireMessage message, std::function<void(bool)> completion);
  void sendProcessed(bool video, const std::optional<ConnectionError>& error,
                     const std::function<void(bool)>& completion);
  void closeStep();
  void setVideoReady(bool ready);
  void report(const std::string& text);

  // Queue-confined.
  std::shared_ptr<Connection> connection_;
  std::shared_ptr<Executor> queue_;
  FrameParser parser_;
  bool sendingVideo_ = false;
  int pendingControl_ = 0;
  bool closed_ = false;
  bool started_ = false;
  bool paused_ = false;
  std::size_t heldMessages_ = 0;
  std::size_t heldBytes_ = 0;
  TimerHandle timeout_;

  mutable std::mutex readinessLock_;
  bool videoReady_ = true;  // guarded by readinessLock_
};

}  // namespace orvel
