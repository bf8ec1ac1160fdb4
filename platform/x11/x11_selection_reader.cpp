#include "platform/x11/x11_selection_reader.hpp"

#include <X11/Xatom.h>

namespace orvel {

X11SelectionReader::X11SelectionReader(std::unique_ptr<X11Connection> connection)
    : connection_(std::move(connection)) {
  Display* x = connection_->display();
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  window_ = XCreateWindow(x, connection_->root(), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                          CopyFromParent, CWEventMask, &attributes);
  clipboard_ = XInternAtom(x, "CLIPBOARD", False);
  property_ = XInternAtom(x, "_ORVEL_SELECTION", False);
  incr_ = XInternAtom(x, "INCR", False);
  targets_ = XInternAtom(x, "TARGETS", False);
  XSync(x, False);
}

X11SelectionReader::~X11SelectionReader() {
  if (!connection_->lost()) XDestroyWindow(connection_->display(), window_);
}

std::optional<std::vector<std::string>> X11SelectionReader::targets() {
  std::lock_guard lock(mutex_);
  const auto answer = convertLocked(targets_);
  if (!answer || answer->format != 32) return std::nullopt;
  Display* x = connection_->display();
  std::vector<std::string> names;
  X11ErrorTrap trap;  // an owner may list atoms that do not exist
  for (const auto item : answer->items) {
    if (char* name = XGetAtomName(x, static_cast<Atom>(item))) {
      names.emplace_back(name);
      XFree(name);
    }
  }
  return names;
}

std::optional<Bytes> X11SelectionReader::read(const std::string& target) {
  std::lock_guard lock(mutex_);
  auto answer = convertLocked(XInternAtom(connection_->display(), target.c_str(), False));
  if (!answer || answer->format != 8) return std::nullopt;
  return std::move(answer->bytes);
}

std::optional<X11SelectionReader::Answer> X11SelectionReader::convertLocked(Atom target) {
  if (connection_->lost()) return std::nullopt;
  Display* x = connection_->display();
  X11ErrorTrap trap;
  // Leftovers of an earlier read that gave up must not be taken for this one.
  while (XPending(x) > 0) {
    XEvent stale;
    XNextEvent(x, &stale);
  }
  if (XGetSelectionOwner(x, clipboard_) == None) return std::nullopt;
  XDeleteProperty(x, window_, property_);
  XConvertSelection(x, clipboard_, target, property_, window_, CurrentTime);
  XEvent event;
  if (!connection_->waitForEvent(
          event,
          [&](const XEvent& e) {
            return e.type == SelectionNotify && e.xselection.requestor == window_ &&
                   e.xselection.selection == clipboard_;
          },
          patience) ||
      event.xselection.property == None) {
    return std::nullopt;
  }
  // The owner's own writes of the property came before its answer; none of them is a piece.
  XEvent earlier;
  while (XCheckTypedWindowEvent(x, window_, PropertyNotify, &earlier)) {
  }
  auto answer = takePropertyLocked();
  if (!answer || answer->type != incr_) return answer;
  // INCR: our delete above asked for the first piece; an empty piece ends it.
  Answer whole;
  for (bool first = true;; first = false) {
    if (!connection_->waitForEvent(
            event,
            [&](const XEvent& e) {
              return e.type == PropertyNotify && e.xproperty.window == window_ &&
                     e.xproperty.atom == property_ && e.xproperty.state == PropertyNewValue;
            },
            patience)) {
      return std::nullopt;
    }
    auto piece = takePropertyLocked();
    if (!piece) return std::nullopt;
    if (first) {
      whole.type = piece->type;
      whole.format = piece->format;
    }
    if (piece->bytes.empty() && piece->items.empty()) break;
    if (whole.bytes.size() + piece->bytes.size() > maximumBytes) {
      return std::nullopt;  // the owner gives up once we stop deleting
    }
    whole.bytes.insert(whole.bytes.end(), piece->bytes.begin(), piece->bytes.end());
    whole.items.insert(whole.items.end(), piece->items.begin(), piece->items.end());
  }
  return whole;
}

std::optional<X11SelectionReader::Answer> X11SelectionReader::takePropertyLocked() {
  Display* x = connection_->display();
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::optional<Answer> answer;
  // The length is counted in 32-bit units; the property is deleted only when read whole.
  if (XGetWindowProperty(x, window_, property_, 0, maximumBytes / 4, True, AnyPropertyType, &type,
                         &format, &count, &after, &data) == Success &&
      after == 0 && type != None) {
    answer = Answer{type, format, {}, {}};
    if (format == 8 && data) {
      answer->bytes.assign(data, data + count);
    } else if (format == 32 && data) {
      const auto* items = reinterpret_cast<const unsigned long*>(data);
      answer->items.assign(items, items + count);
    } else if (format == 16 && data) {
      answer = std::nullopt;  // no textual or list target uses 16-bit items
    }
  }
  if (data) XFree(data);
  if (!answer) XDeleteProperty(x, window_, property_);
  return answer;
}

}  // namespace orvel
