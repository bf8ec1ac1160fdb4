#pragma once
// The pointer through XFIXES: the serial of the displayed cursor follows XFixesCursorNotify
// events, so state() costs one XQueryPointer round trip; image() fetches the cursor image
// (XFixesGetCursorImage) and encodes it as PNG. Without XFIXES only the position is known.
// Thread-safe: one mutex around the object's own connection.
#include <memory>
#include <mutex>

#include "platform/cursor.hpp"
#include "platform/x11/x11_connection.hpp"

namespace orvel {

class X11Cursor final : public Cursor {
 public:
  explicit X11Cursor(std::unique_ptr<X11Connection> connection);
  ~X11Cursor() override;

  std::optional<CursorState> state() override;
  std::optional<CursorImage> image() override;

 private:
  // Takes the serials of the cursor changes that have arrived.
  void readEventsLocked();

  std::mutex mutex_;
  const std::unique_ptr<X11Connection> connection_;
  std::uint64_t serial_ = 0;
};

}  // namespace orvel
