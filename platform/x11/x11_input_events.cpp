#include "platform/x11/x11_input_events.hpp"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>

#include "platform/x11/mac_keysyms.hpp"

namespace orvel {

namespace {

unsigned xButton(PointerButton button) {
  switch (button) {
    case PointerButton::left:
      return 1;
    case PointerButton::other:
      return 2;
    case PointerButton::right:
      return 3;
  }
  return 1;
}

// The core mapping's column for a shift level of group 1 (levels 3 and 4 follow group 2).
int column(int level) {
  return level < 2 ? level : level + 2;
}

}  // namespace

X11InputEvents::X11InputEvents(std::unique_ptr<X11Connection> connection)
    : connection_(std::move(connection)) {}

X11InputEvents::~X11InputEvents() {
  std::lock_guard lock(mutex_);
  pressedOn_.clear();
  if (usable()) {
    restoreSpare();
    XSync(connection_->display(), False);
  }
}

std::size_t X11InputEvents::index(unsigned keycode) const {
  return static_cast<std::size_t>((static_cast<int>(keycode) - minKeycode_) * perKeycode_);
}

bool X11InputEvents::usable() const {
  return connection_->extensions().xtest && !connection_->lost();
}

void X11InputEvents::movePointer(double x, double y, std::optional<PointerButton>, std::uint64_t) {
  std::lock_guard lock(mutex_);
  if (!usable()) return;
  warp(x, y);
  XFlush(connection_->display());
}

void X11InputEvents::pressButton(PointerButton button, bool down, double x, double y, std::int64_t,
                                 std::uint64_t flags) {
  std::lock_guard lock(mutex_);
  if (!usable()) return;
  drainEvents();
  if (!loadMapping()) return;
  warp(x, y);
  const auto steps = realise(wantedFromFlags(flags));
  XTestFakeButtonEvent(connection_->display(), xButton(button), down ? True : False, CurrentTime);
  undo(steps);
  XFlush(connection_->display());
}

void X11InputEvents::scroll(std::int32_t deltaY, std::int32_t deltaX, std::uint64_t flags) {
  std::lock_guard lock(mutex_);
  if (!usable()) return;
  const std::int64_t up = vertical_.add(deltaY);
  const std::int64_t left = horizontal_.add(deltaX);
  if (up == 0 && left == 0) return;
  drainEvents();
  if (!loadMapping()) return;
  const auto steps = realise(wantedFromFlags(flags));
  const auto clicks = [&](std::int64_t count, unsigned positive, unsigned negative) {
    for (std::int64_t i = 0; i < std::abs(count); ++i) {
      XTestFakeButtonEvent(connection_->display(), count > 0 ? positive : negative, True,
                           CurrentTime);
      XTestFakeButtonEvent(connection_->display(), count > 0 ? positive : negative, False,
                           CurrentTime);
    }
  };
  clicks(up, 4, 5);
  clicks(left, 6, 7);
  undo(steps);
  XFlush(connection_->display());
}

void X11InputEvents::pressKey(std::uint16_t macKeyCode, bool down, bool, std::uint64_t flags) {
  std::lock_guard lock(mutex_);
  if (!usable()) return;
  drainEvents();
  const MacKeysyms syms = macKeysyms(macKeyCode);
  if (syms.plain == 0) return;
  const auto held = pressedOn_.find(macKeyCode);
  if (!down || held != pressedOn_.end()) {
    // A release, or a repeat, goes to the key the press went to, whatever the layout is now.
    unsigned keycode = 0;
    if (held != pressedOn_.end()) {
      keycode = held->second;
    } else if (!loadMapping()) {
      return;
    } else if (auto place = find(syms.plain)) {
      keycode = place->keycode;
    }
    if (keycode == 0) return;
    if (!down) pressedOn_.erase(macKeyCode);
    fakeKey(keycode, down);
    XFlush(connection_->display());
    return;
  }
  if (!loadMapping()) return;
  if (isMacModifierKey(macKeyCode)) {
    auto place = find(syms.plain);
    if (!place) place = find(syms.shifted);
    if (!place) return;
    fakeKey(place->keycode, true);
    pressedOn_[macKeyCode] = place->keycode;
    XFlush(connection_->display());
    return;
  }
  const bool commandKeys =
      flags & (modifierFlag::control | modifierFlag::option | modifierFlag::command);
  const bool upper = (flags & modifierFlag::shift) || ((flags & modifierFlag::capsLock) &&
                                                       isMacLetterKey(macKeyCode) && !commandKeys);
  const unsigned long keysym = upper ? syms.shifted : syms.plain;
  if (spareKeysym_ != 0 && spareKeysym_ != keysym) restoreSpare();

  Wanted wanted = wantedFromFlags(flags);
  // Caps Lock is realised through the keysym's case, so the server's lock stays out of it.
  wanted.decided |= LockMask;
  wanted.on &= ~LockMask;
  const unsigned level3 = maskOf(XK_ISO_Level3_Shift);
  auto place = find(keysym);
  if (place && place->level >= 2 && level3 == 0) place.reset();
  if (!place) {
    const auto spare = spareFor(keysym);
    if (!spare) return;
    place = Place{*spare, 0};
  }
  if (syms.plain != syms.shifted) {
    // The level decides Shift where Shift changes the symbol; elsewhere (arrows) it is a flag.
    wanted.on = (wanted.on & ~ShiftMask) | ((place->level & 1) ? ShiftMask : 0);
  }
  if (level3 != 0) {
    wanted.decided |= level3;
    wanted.on = (wanted.on & ~level3) | ((place->level & 2) ? level3 : 0);
  }
  const auto steps = realise(wanted);
  fakeKey(place->keycode, true);
  undo(steps);
  pressedOn_[macKeyCode] = place->keycode;
  XFlush(connection_->display());
}

void X11InputEvents::drainEvents() {
  // Mapping changes arrive unasked; nothing here wants them, so they must not pile up.
  Display* display = connection_->display();
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
  }
}

bool X11InputEvents::loadMapping() {
  // Read afresh each time: a layout switched by another client must count at once, and two
  // round trips are nothing beside a keystroke.
  Display* display = connection_->display();
  XDisplayKeycodes(display, &minKeycode_, &maxKeycode_);
  const int count = maxKeycode_ - minKeycode_ + 1;
  int perKeycode = 0;
  KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(minKeycode_), count, &perKeycode);
  XModifierKeymap* modifiers = map ? XGetModifierMapping(display) : nullptr;
  if (!modifiers || perKeycode < 1 || count < 1) {
    // The server went away (or answered nonsense): nothing read before may be trusted now.
    if (map) XFree(map);
    if (modifiers) XFreeModifiermap(modifiers);
    keysyms_.clear();
    modifierKeys_.clear();
    perKeycode_ = 0;
    return false;
  }
  perKeycode_ = perKeycode;
  keysyms_.assign(map,
                  map + static_cast<std::size_t>(count) * static_cast<std::size_t>(perKeycode_));
  XFree(map);
  modifierKeys_.assign(8, {});
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < modifiers->max_keypermod; ++j) {
      const KeyCode code = modifiers->modifiermap[i * modifiers->max_keypermod + j];
      if (code != 0) modifierKeys_[static_cast<std::size_t>(i)].push_back(code);
    }
  }
  XFreeModifiermap(modifiers);
  if (spare_ != 0) {
    // Another client may have rewritten the mapping: the spare may hold nothing of ours, or
    // no longer be free at all.
    const auto* syms = &keysyms_[index(spare_)];
    if (syms[0] != spareKeysym_) spareKeysym_ = 0;
    if (!std::all_of(syms, syms + perKeycode_,
                     [&](KeySym s) { return s == NoSymbol || s == spareKeysym_; })) {
      spare_ = 0;
      spareKeysym_ = 0;
    }
  }
  return true;
}

std::optional<X11InputEvents::Place> X11InputEvents::find(unsigned long keysym) {
  if (keysym == NoSymbol) return std::nullopt;
  std::optional<Place> best;
  for (int code = minKeycode_; code <= maxKeycode_; ++code) {
    const auto* syms = &keysyms_[index(static_cast<unsigned>(code))];
    for (int level = 0; level < 4 && (!best || level < best->level); ++level) {
      const int c = column(level);
      KeySym sym = c < perKeycode_ ? syms[c] : NoSymbol;
      if (level == 1 && sym == NoSymbol && perKeycode_ > 0) {
        // A key listing one letter gives its capital with Shift.
        KeySym lower = NoSymbol;
        XConvertCase(syms[0], &lower, &sym);
      }
      if (sym == keysym) best = Place{static_cast<unsigned>(code), level};
    }
    if (best && best->level == 0) break;
  }
  return best;
}

std::optional<unsigned> X11InputEvents::spareFor(unsigned long keysym) {
  auto heldNow = [&](unsigned code) {
    return std::any_of(pressedOn_.begin(), pressedOn_.end(),
                       [&](const auto& p) { return p.second == code; });
  };
  if (spare_ == 0) {
    for (int code = maxKeycode_; code >= minKeycode_ && spare_ == 0; --code) {
      const auto* syms = &keysyms_[index(static_cast<unsigned>(code))];
      if (std::all_of(syms, syms + perKeycode_, [](KeySym s) { return s == NoSymbol; })) {
        spare_ = static_cast<unsigned>(code);
      }
    }
    if (spare_ == 0) return std::nullopt;
  }
  if (spareKeysym_ != keysym) {
    if (heldNow(spare_)) return std::nullopt;
    KeySym syms[2] = {keysym, keysym};
    X11ErrorTrap trap;
    XChangeKeyboardMapping(connection_->display(), static_cast<int>(spare_), 2, syms, 1);
    if (trap.sync(connection_->display()) != 0) return std::nullopt;
    spareKeysym_ = keysym;
  }
  return spare_;
}

void X11InputEvents::restoreSpare() {
  if (spare_ == 0 || spareKeysym_ == 0) return;
  for (const auto& held : pressedOn_) {
    if (held.second == spare_) return;
  }
  KeySym none = NoSymbol;
  XChangeKeyboardMapping(connection_->display(), static_cast<int>(spare_), 1, &none, 1);
  spareKeysym_ = 0;
}

unsigned X11InputEvents::maskOf(unsigned long keysym) {
  const auto place = find(keysym);
  if (!place) return 0;
  for (std::size_t i = 0; i < modifierKeys_.size(); ++i) {
    const auto& keys = modifierKeys_[i];
    if (std::find(keys.begin(), keys.end(), place->keycode) != keys.end()) return 1u << i;
  }
  return 0;
}

X11InputEvents::Wanted X11InputEvents::wantedFromFlags(std::uint64_t flags) {
  Wanted wanted;
  const std::pair<std::uint64_t, unsigned> pairs[] = {
      {modifierFlag::shift, ShiftMask},
      {modifierFlag::control, ControlMask},
      {modifierFlag::option, maskOf(XK_Alt_L)},
      {modifierFlag::command, maskOf(XK_Super_L)},
  };
  for (const auto& [flag, mask] : pairs) {
    wanted.decided |= mask;
    if (flags & flag) wanted.on |= mask;
  }
  return wanted;
}

std::vector<X11InputEvents::Undo> X11InputEvents::realise(Wanted wanted) {
  Display* display = connection_->display();
  Window root = 0;
  Window child = 0;
  int rootX = 0;
  int rootY = 0;
  int x = 0;
  int y = 0;
  unsigned state = 0;
  XQueryPointer(display, connection_->root(), &root, &child, &rootX, &rootY, &x, &y, &state);
  char keymap[32] = {};
  XQueryKeymap(display, keymap);
  const auto isDown = [&](unsigned code) { return (keymap[code / 8] >> (code % 8)) & 1; };

  std::vector<Undo> steps;
  for (unsigned i = 0; i < 8; ++i) {
    const unsigned bit = 1u << i;
    if (!(wanted.decided & bit)) continue;
    const bool want = wanted.on & bit;
    const bool have = state & bit;
    const auto& keys = modifierKeys_[i];
    if (want == have || keys.empty()) continue;
    if (bit == LockMask) {
      // A lock turns with a tap, and turns back with another.
      const auto caps = find(XK_Caps_Lock);
      if (!caps) continue;
      fakeKey(caps->keycode, true);
      fakeKey(caps->keycode, false);
      steps.push_back({caps->keycode, false});
      steps.push_back({caps->keycode, true});
    } else if (want) {
      fakeKey(keys.front(), true);
      steps.push_back({keys.front(), false});
    } else {
      for (const unsigned code : keys) {
        if (!isDown(code)) continue;
        fakeKey(code, false);
        steps.push_back({code, true});
      }
    }
  }
  return steps;
}

void X11InputEvents::undo(const std::vector<Undo>& steps) {
  for (auto step = steps.rbegin(); step != steps.rend(); ++step)
    fakeKey(step->keycode, step->press);
}

void X11InputEvents::fakeKey(unsigned keycode, bool down) {
  XTestFakeKeyEvent(connection_->display(), keycode, down ? True : False, CurrentTime);
}

void X11InputEvents::warp(double x, double y) {
  XTestFakeMotionEvent(connection_->display(), -1, static_cast<int>(std::lround(x)),
                       static_cast<int>(std::lround(y)), CurrentTime);
}

}  // namespace orvel
