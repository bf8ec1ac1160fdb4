#include "platform/portal/portal_cursor.hpp"

#include "platform/pixels/cursor_png.hpp"

namespace orvel {

void PortalCursor::update(const CursorMeta& meta, Point origin) {
  std::lock_guard lock(mutex_);
  position_ = Point{origin.x + meta.position.x, origin.y + meta.position.y};
  if (meta.bitmap) {
    bitmap_ = meta.bitmap;
    ++serial_;
  }
}

void PortalCursor::forget() {
  std::lock_guard lock(mutex_);
  position_.reset();
}

std::optional<CursorState> PortalCursor::state() {
  std::lock_guard lock(mutex_);
  if (!position_) return std::nullopt;
  return CursorState{*position_, serial_};
}

std::optional<CursorImage> PortalCursor::image() {
  CursorBitmap bitmap;
  std::uint64_t serial = 0;
  {
    std::lock_guard lock(mutex_);
    if (!bitmap_ || bitmap_->premultipliedArgb.empty()) return std::nullopt;
    bitmap = *bitmap_;
    serial = serial_;
  }
  auto png = cursorPng(bitmap.premultipliedArgb, bitmap.width, bitmap.height);
  if (png.empty()) return std::nullopt;
  return CursorImage{std::move(png),
                     {static_cast<double>(bitmap.width), static_cast<double>(bitmap.height)},
                     bitmap.hotSpot,
                     serial};
}

}  // namespace orvel
