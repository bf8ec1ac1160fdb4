#pragma once
// The pointer as the screen cast's cursor metadata shows it, for a client that draws its own:
// the stream's thread reports where it is and each new image; the host reads it on its own.
// Thread-safe: one mutex guards the state.
#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/cursor.hpp"
#include "platform/portal/cursor_meta.hpp"

namespace orvel {

class PortalCursor final : public Cursor {
 public:
  // origin: the streamed monitor's top left in global display points.
  void update(const CursorMeta& meta, Point origin);
  // No stream tells where the pointer is any longer.
  void forget();

  std::optional<CursorState> state() override;
  std::optional<CursorImage> image() override;

 private:
  std::mutex mutex_;
  std::optional<Point> position_;
  std::optional<CursorBitmap> bitmap_;
  std::uint64_t serial_ = 0;
};

}  // namespace orvel
