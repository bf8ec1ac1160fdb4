#pragma once
// Sends the desktop's cursor image and position to a client that draws the pointer itself: ten
// ticks a second, a cursor record only when the image or the position changed. The image is
// fetched and encoded only when the platform's serial for it moves, so an idle tick costs one
// cheap platform call and a comparison.
// Threading: main executor only (the tick timer runs there); no lock. The timer holds the object
// weakly.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/metrics/session_metrics.hpp"
#include "core/protocol/cursor_info.hpp"
#include "core/runtime/executor.hpp"
#include "platform/cursor.hpp"

namespace orvel {

class CursorSync final : public std::enable_shared_from_this<CursorSync> {
 public:
  static constexpr Nanos tickInterval = std::chrono::milliseconds(100);

  CursorSync(std::shared_ptr<Cursor> cursor, std::shared_ptr<Executor> main,
             std::shared_ptr<SessionMetrics> metrics);
  ~CursorSync();
  CursorSync(const CursorSync&) = delete;
  CursorSync& operator=(const CursorSync&) = delete;

  // Set before start: gets the payload of a cursor message (the record's JSON).
  std::function<void(Bytes)> onSend;

  // At a session's capture start: forgets the cached image and the last record; ticks only when
  // the client draws the pointer itself (localPointer). Positions are sent relative to
  // displayBounds, the captured display.
  void start(const Rect& displayBounds, bool localPointer);
  void stop();
  // The captured display moved or changed size.
  void setDisplayBounds(const Rect& displayBounds) { bounds_ = displayBounds; }
  // One tick, as the timer runs it.
  void tick();

  const std::optional<CursorInfo>& lastSent() const { return last_; }

 private:
  struct Inputs {
    CursorState state;
    Rect bounds;
    friend bool operator==(const Inputs&, const Inputs&) = default;
  };
  // The record of the cached image at position; nothing when it would not be valid.
  std::optional<CursorInfo> record(Point position) const;

  const std::shared_ptr<Cursor> cursor_;
  const std::shared_ptr<Executor> main_;
  const std::shared_ptr<SessionMetrics> metrics_;
  TimerHandle timer_;
  Rect bounds_;
  std::optional<CursorImage> image_;  // the cached image, PNG included
  std::optional<Inputs> lastInputs_;  // what the previous tick looked at
  std::optional<CursorInfo> last_;
};

}  // namespace orvel
