#include "platform/x11/x11_selection_reader.hpp"

#include <X11/Xatom.h>

#include <algorithm>

namespace orvel {

namespace {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds until(Clock::time_point end, std::chrono::milliseconds patience) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
  return std::max(std::chrono::milliseconds(0), std::min(left, patience));
}

// The window a conversion is delivered to. Destroying it is what ends an owner's transfer that
// is abandoned here.
struct Requestor {
  explicit Requestor(X11Connection& on) : connection(on) {
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    window = XCreateWindow(on.display(), on.root(), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                           CopyFromParent, CWEventMask, &attributes);
  }
  ~Requestor() {
    if (connection.lost()) return;
    XDestroyWindow(connection.display(), window);
    XFlush(connection.display());
  }
  Requestor(const Requestor&) = delete;
  Requestor& operator=(const Requestor&) = delete;

  X11Connection& connection;
  Window window = 0;
};

std::size_t wireBytes(int format, unsigned long count) {
  return format == 32 ? count * 4 : format == 16 ? count * 2 : count;
}

}  // namespace

X11SelectionReader::X11SelectionReader(std::unique_ptr<X11Connection> connection)
    : connection_(std::move(connection)) {
  Display* x = connection_->display();
  clipboard_ = XInternAtom(x, "CLIPBOARD", False);
  property_ = XInternAtom(x, "_ORVEL_SELECTION", False);
  incr_ = XInternAtom(x, "INCR", False);
  targets_ = XInternAtom(x, "TARGETS", False);
}

std::optional<std::vector<std::string>> X11SelectionReader::targets() {
  std::lock_guard lock(mutex_);
  const auto answer = convertLocked(targets_, maximumTargets * 4);
  if (!answer || answer->format != 32) return std::nullopt;
  std::vector<std::string> names;
  if (answer->items.empty()) return names;
  std::vector<Atom> atoms(answer->items.begin(), answer->items.end());
  std::vector<char*> found(atoms.size(), nullptr);
  X11ErrorTrap trap;  // an owner may list atoms that do not exist
  // One round trip for all of them.
  XGetAtomNames(connection_->display(), atoms.data(), static_cast<int>(atoms.size()), found.data());
  for (char* name : found) {
    if (!name) continue;
    names.emplace_back(name);
    XFree(name);
  }
  return names;
}

std::optional<Bytes> X11SelectionReader::read(const std::string& target, std::size_t maximumBytes) {
  std::lock_guard lock(mutex_);
  auto answer =
      convertLocked(XInternAtom(connection_->display(), target.c_str(), False), maximumBytes);
  if (!answer || answer->format != 8) return std::nullopt;
  return std::move(answer->bytes);
}

std::optional<X11SelectionReader::Answer> X11SelectionReader::convertLocked(
    Atom target, std::size_t maximumBytes) {
  if (connection_->lost()) return std::nullopt;
  Display* x = connection_->display();
  const auto end = Clock::now() + deadline;
  X11ErrorTrap trap;
  // Leftovers of an earlier read that gave up must not be taken for this one.
  while (XPending(x) > 0) {
    XEvent stale;
    XNextEvent(x, &stale);
  }
  if (XGetSelectionOwner(x, clipboard_) == None) return std::nullopt;
  const Requestor requestor(*connection_);
  const Window window = requestor.window;
  XConvertSelection(x, clipboard_, target, property_, window, CurrentTime);
  XEvent event;
  if (!connection_->waitForEvent(
          event,
          [&](const XEvent& e) {
            return e.type == SelectionNotify && e.xselection.requestor == window &&
                   e.xselection.selection == clipboard_;
          },
          until(end, patience)) ||
      event.xselection.property == None) {
    return std::nullopt;
  }
  // The owner's own writes of the property came before its answer; none of them is a piece.
  XEvent earlier;
  while (XCheckTypedWindowEvent(x, window, PropertyNotify, &earlier)) {
  }
  // Read without deleting: for INCR the delete asks for the first piece.
  auto answer = takePropertyLocked(window, maximumBytes, false);
  if (!answer || answer->type != incr_) return answer;
  // INCR announces at least the size that follows: too large is known before any piece.
  if (!answer->items.empty() && answer->items.front() > maximumBytes) return std::nullopt;
  XDeleteProperty(x, window, property_);
  // An empty piece ends it.
  Answer whole;
  for (bool first = true;; first = false) {
    if (!connection_->waitForEvent(
            event,
            [&](const XEvent& e) {
              return e.type == PropertyNotify && e.xproperty.window == window &&
                     e.xproperty.atom == property_ && e.xproperty.state == PropertyNewValue;
            },
            until(end, patience))) {
      return std::nullopt;
    }
    const std::size_t so = wireBytes(whole.format, whole.bytes.size() + whole.items.size());
    auto piece = takePropertyLocked(window, maximumBytes - so, true);
    if (!piece) return std::nullopt;
    if (first) {
      whole.type = piece->type;
      whole.format = piece->format;
    }
    if (piece->bytes.empty() && piece->items.empty()) break;
    whole.bytes.insert(whole.bytes.end(), piece->bytes.begin(), piece->bytes.end());
    whole.items.insert(whole.items.end(), piece->items.begin(), piece->items.end());
  }
  return whole;
}

std::optional<X11SelectionReader::Answer> X11SelectionReader::takePropertyLocked(
    Window window, std::size_t maximumBytes, bool remove) {
  Display* x = connection_->display();
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::optional<Answer> answer;
  // The length is counted in 32-bit units; the server deletes the property only when it was
  // read whole, so a larger one is seen by what is left after.
  const long units = static_cast<long>(std::min<std::size_t>(maximumBytes / 4 + 1, 0x7fffffff));
  if (XGetWindowProperty(x, window, property_, 0, units, remove, AnyPropertyType, &type, &format,
                         &count, &after, &data) == Success &&
      after == 0 && type != None && wireBytes(format, count) <= maximumBytes) {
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
  return answer;
}

}  // namespace orvel
