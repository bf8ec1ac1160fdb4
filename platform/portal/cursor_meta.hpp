#pragma once
// The pointer as a screen cast's buffers describe it (PipeWire's cursor metadata): where it is on
// the stream and, when it changed, its image. The bytes come from the compositor's shared memory:
// every offset and size is checked against the metadata's own size. Stateless.
#include <cstddef>
#include <optional>
#include <vector>

#include "platform/geometry.hpp"

namespace orvel {

struct CursorBitmap {
  int width = 0;
  int height = 0;
  Point hotSpot;
  std::vector<unsigned long> premultipliedArgb;  // one pixel per long, as X hands them out
};

struct CursorMeta {
  Point position;                      // of the hot spot, in the stream's pixels
  std::optional<CursorBitmap> bitmap;  // only when the image changed; no pixels: none shows
};

// The largest image taken; a larger one is ignored.
inline constexpr int largestCursor = 512;

// data and size: the buffer's cursor metadata. Nothing when it holds no news or is not valid.
std::optional<CursorMeta> readCursorMeta(const void* data, std::size_t size);

}  // namespace orvel
