#include "host/sync/cursor_sync.hpp"

#include <algorithm>

namespace orvel {

namespace {

// A coordinate relative to a display's span, between 0 and 1.
double normalised(double value, double minimum, double length) {
  double result = value - minimum;
  if (length >= 1) result /= length;
  return std::clamp(result, 0.0, 1.0);
}

}  // namespace

CursorSync::CursorSync(std::shared_ptr<Cursor> cursor, std::shared_ptr<Executor> main,
                       std::shared_ptr<SessionMetrics> metrics)
    : cursor_(std::move(cursor)), main_(std::move(main)), metrics_(std::move(metrics)) {}

CursorSync::~CursorSync() {
  timer_.cancel();
}

void CursorSync::start(const Rect& displayBounds, bool localPointer) {
  timer_.cancel();
  image_.reset();
  lastInputs_.reset();
  last_.reset();
  bounds_ = displayBounds;
  if (!localPointer) return;
  timer_ = main_->repeatEvery(tickInterval, [weak = weak_from_this()] {
    if (const auto self = weak.lock()) self->tick();
  });
}

void CursorSync::stop() {
  timer_.cancel();
}

void CursorSync::tick() {
  const auto state = cursor_->state();
  if (!state) return;
  // The record is a function of these alone, so an unchanged pointer needs nothing more.
  const Inputs inputs{*state, bounds_};
  if (inputs == lastInputs_) return;
  if (!image_ || image_->serial != state->serial) {
    auto image = cursor_->image();
    if (!image) return;  // tried again next tick
    metrics_->increment("cursor_image_encodes");
    image_ = std::move(image);
  }
  lastInputs_ = inputs;
  const auto info = record(state->position);
  if (!info || info == last_) return;
  Bytes payload;
  try {
    payload = json::encode(*info);
  } catch (const JsonError&) {
    return;
  }
  last_ = info;
  metrics_->increment("cursor_messages");
  if (onSend) onSend(std::move(payload));
}

std::optional<CursorInfo> CursorSync::record(Point position) const {
  CursorInfo info;
  info.png = image_->png;
  info.width = image_->size.width;
  info.height = image_->size.height;
  info.hotX = image_->hotSpot.x;
  info.hotY = image_->hotSpot.y;
  info.x = normalised(position.x, bounds_.minX(), bounds_.size.width);
  info.y = normalised(position.y, bounds_.minY(), bounds_.size.height);
  if (!info.isValid()) return std::nullopt;
  return info;
}

}  // namespace orvel
