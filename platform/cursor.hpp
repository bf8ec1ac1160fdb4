#pragma once
// The pointer as the desktop shows it: where it is, and the image it has now.
// Contract: thread-safe. state() is cheap and meant for every tick: it tells where the pointer
// is and which image is showing by a serial that changes whenever the image changes (it may also
// change when only the image object changed), so an unchanged image costs one comparison.
// image() fetches and encodes the picture; call it only when the serial moved.
#include <cstdint>
#include <optional>

#include "core/runtime/bytes.hpp"
#include "platform/geometry.hpp"

namespace orvel {

struct CursorState {
  Point position;  // global display points
  std::uint64_t serial = 0;
  friend bool operator==(const CursorState&, const CursorState&) = default;
};

struct CursorImage {
  Bytes png;                 // 8-bit straight-alpha RGBA
  Size size;                 // in points
  Point hotSpot;             // from the image's top left, in points
  std::uint64_t serial = 0;  // the serial that state() reports while this image shows
  friend bool operator==(const CursorImage&, const CursorImage&) = default;
};

class Cursor {
 public:
  virtual ~Cursor() = default;
  // Nothing when the desktop cannot tell (no pointer, server gone).
  virtual std::optional<CursorState> state() = 0;
  // Nothing when there is no cursor image or it cannot be encoded.
  virtual std::optional<CursorImage> image() = 0;
};

}  // namespace orvel
