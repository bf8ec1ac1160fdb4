#pragma once
// Keeps the desktop's plain-text clipboard and the client's in step during a session: text the
// client sends is put on the clipboard, and a poll once a second sends text copied on this
// desktop, never echoing back what the host itself wrote. The read of a poll answers later; what
// it finds is taken on the main executor, and only by the session that asked for it.
// Threading: main executor only (the poll timer and the read's answer run there); no lock. The
// timer and the answer hold the object weakly.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/runtime/bytes.hpp"
#include "core/runtime/executor.hpp"
#include "platform/pasteboard.hpp"

namespace orvel {

class ClipboardSync final : public std::enable_shared_from_this<ClipboardSync> {
 public:
  // Texts longer than this many UTF-8 bytes are neither sent nor taken.
  static constexpr std::size_t maximumTextBytes = 0x40000;
  static constexpr Nanos pollInterval = std::chrono::seconds(1);

  ClipboardSync(std::shared_ptr<Pasteboard> pasteboard, std::shared_ptr<Executor> main);
  ~ClipboardSync();
  ClipboardSync(const ClipboardSync&) = delete;
  ClipboardSync& operator=(const ClipboardSync&) = delete;

  // Set before start. onSend gets the payload of a clipboard message for the client; isEnabled
  // tells whether the user's clipboard switch is on (unset: off).
  std::function<void(Bytes)> onSend;
  std::function<bool()> isEnabled;

  // At a session's capture start: what is on the clipboard now is not sent; polls every second
  // from then on, replacing an earlier poll.
  void start();
  void stop();
  // A clipboard message from the client (the caller passes it on only while the session is
  // active and the switch is on): valid UTF-8 text within the limit replaces the clipboard.
  void receive(ByteView payload);
  // The host changed the clipboard itself (a received file): that change is not sent.
  void noteOwnChange();
  // One poll, as the timer runs it; it reads nothing while an earlier read is unanswered.
  void poll();

  std::int64_t knownChangeCount() const { return count_; }

 private:
  void take(std::uint64_t session, std::optional<std::string> text);

  const std::shared_ptr<Pasteboard> pasteboard_;
  const std::shared_ptr<Executor> main_;
  TimerHandle timer_;
  std::int64_t count_ = 0;
  // Changed by every start and stop: an answer for an earlier session is dropped.
  std::uint64_t session_ = 0;
  bool reading_ = false;
};

}  // namespace orvel
