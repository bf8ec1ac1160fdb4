#include "platform/x11/x11_cursor.hpp"

#include <X11/extensions/Xfixes.h>

#include "platform/pixels/cursor_png.hpp"

namespace orvel {

X11Cursor::X11Cursor(std::unique_ptr<X11Connection> connection)
    : connection_(std::move(connection)) {
  if (!connection_->extensions().fixes) return;
  Display* x = connection_->display();
  X11ErrorTrap trap;
  // Listen first, then learn the current serial: no change can fall in between.
  XFixesSelectCursorInput(x, connection_->root(), XFixesDisplayCursorNotifyMask);
  if (XFixesCursorImage* cursor = XFixesGetCursorImage(x)) {
    serial_ = cursor->cursor_serial;
    XFree(cursor);
  }
  trap.sync(x);
}

X11Cursor::~X11Cursor() = default;

void X11Cursor::readEventsLocked() {
  Display* x = connection_->display();
  const int notify = connection_->extensions().fixesEvent + XFixesCursorNotify;
  // Only what has already arrived (QueuedAlready makes no request of its own).
  while (XEventsQueued(x, QueuedAlready) > 0) {
    XEvent event;
    XNextEvent(x, &event);
    if (event.type == notify) {
      serial_ = reinterpret_cast<XFixesCursorNotifyEvent&>(event).cursor_serial;
    }
  }
}

std::optional<CursorState> X11Cursor::state() {
  std::lock_guard lock(mutex_);
  if (connection_->lost()) return std::nullopt;
  Display* x = connection_->display();
  Window root = 0;
  Window child = 0;
  int rootX = 0;
  int rootY = 0;
  int windowX = 0;
  int windowY = 0;
  unsigned mask = 0;
  // The reply comes after every event the server sent before it, so the queue is current.
  if (!XQueryPointer(x, connection_->root(), &root, &child, &rootX, &rootY, &windowX, &windowY,
                     &mask)) {
    return std::nullopt;  // the pointer is on another screen
  }
  readEventsLocked();
  return CursorState{{static_cast<double>(rootX), static_cast<double>(rootY)}, serial_};
}

std::optional<CursorImage> X11Cursor::image() {
  std::lock_guard lock(mutex_);
  if (connection_->lost() || !connection_->extensions().fixes) return std::nullopt;
  Display* x = connection_->display();
  X11ErrorTrap trap;
  XFixesCursorImage* cursor = XFixesGetCursorImage(x);
  if (!cursor) return std::nullopt;
  CursorImage image;
  image.png =
      cursorPng(std::span<const unsigned long>(
                    cursor->pixels, static_cast<std::size_t>(cursor->width) * cursor->height),
                cursor->width, cursor->height);
  image.size = {static_cast<double>(cursor->width), static_cast<double>(cursor->height)};
  image.hotSpot = {static_cast<double>(cursor->xhot), static_cast<double>(cursor->yhot)};
  image.serial = cursor->cursor_serial;
  XFree(cursor);
  readEventsLocked();
  if (image.png.empty()) return std::nullopt;
  return image;
}

}  // namespace orvel
