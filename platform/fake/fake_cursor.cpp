#include "platform/fake/fake_cursor.hpp"

namespace orvel {

void FakeCursor::moveTo(Point position) {
  std::lock_guard lock(mutex_);
  state_.position = position;
}

void FakeCursor::show(Bytes png, Size size, Point hotSpot) {
  std::lock_guard lock(mutex_);
  ++state_.serial;
  image_ = CursorImage{std::move(png), size, hotSpot, state_.serial};
}

void FakeCursor::lose(bool lost) {
  std::lock_guard lock(mutex_);
  lost_ = lost;
}

int FakeCursor::imageReads() const {
  std::lock_guard lock(mutex_);
  return imageReads_;
}

std::optional<CursorState> FakeCursor::state() {
  std::lock_guard lock(mutex_);
  if (lost_) return std::nullopt;
  return state_;
}

std::optional<CursorImage> FakeCursor::image() {
  std::lock_guard lock(mutex_);
  ++imageReads_;
  if (lost_ || image_.png.empty()) return std::nullopt;
  return image_;
}

}  // namespace orvel
