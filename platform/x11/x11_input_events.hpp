#pragma once
// Synthetic events through XTEST on its own connection. Keys: the Mac code's US meaning as a
// keysym, found in the current keyboard mapping with the shift level it needs, or put on a
// spare keycode for the moment when no key makes it. Modifier flags of key, button and scroll
// events are realised by pressing and releasing modifier keys around the event, restoring the
// state the server had; pointer moves carry no modifiers. Scroll deltas become wheel clicks.
// A click's place in a run needs nothing: X clients count clicks from the presses' timing, and
// each press is sent at once and stamped by the server when it arrives. Events that find the
// server gone are dropped.
// Thread-safe: one mutex around the connection.
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core/input/wheel_clicks.hpp"
#include "platform/input_events.hpp"
#include "platform/x11/x11_connection.hpp"

namespace orvel {

class X11InputEvents final : public InputEvents {
 public:
  explicit X11InputEvents(std::unique_ptr<X11Connection> connection);
  ~X11InputEvents() override;

  void movePointer(double x, double y, std::optional<PointerButton> dragging,
                   std::uint64_t flags) override;
  void pressButton(PointerButton button, bool down, double x, double y, std::int64_t clickState,
                   std::uint64_t flags) override;
  void scroll(std::int32_t deltaY, std::int32_t deltaX, std::uint64_t flags) override;
  void pressKey(std::uint16_t macKeyCode, bool down, bool autorepeat, std::uint64_t flags) override;

 private:
  struct Place {
    unsigned keycode = 0;
    int level = 0;  // bit 0: Shift, bit 1: AltGr
  };
  // The modifiers an event wants, as X modifier masks, and those it leaves as they are.
  struct Wanted {
    unsigned on = 0;
    unsigned decided = 0;
  };
  struct Undo {
    unsigned keycode;
    bool press;
  };

  bool usable() const;
  // Where keycode's row starts in keysyms_.
  std::size_t index(unsigned keycode) const;
  void drainEvents();
  // False when the server did not answer (gone): the event is then dropped.
  bool loadMapping();
  std::optional<Place> find(unsigned long keysym);
  std::optional<unsigned> spareFor(unsigned long keysym);
  void restoreSpare();
  unsigned maskOf(unsigned long keysym);
  Wanted wantedFromFlags(std::uint64_t flags);
  std::vector<Undo> realise(Wanted wanted);
  void undo(const std::vector<Undo>& steps);
  void fakeKey(unsigned keycode, bool down);
  void warp(double x, double y);

  std::mutex mutex_;
  const std::unique_ptr<X11Connection> connection_;
  int minKeycode_ = 8;
  int maxKeycode_ = 255;
  int perKeycode_ = 0;
  std::vector<unsigned long> keysyms_;               // the core keyboard mapping
  std::vector<std::vector<unsigned>> modifierKeys_;  // keycodes of Shift, Lock, Control, Mod1–5
  unsigned spare_ = 0;
  unsigned long spareKeysym_ = 0;
  std::map<std::uint16_t, unsigned> pressedOn_;  // Mac key → the keycode its press went to
  WheelClicks vertical_;
  WheelClicks horizontal_;
};

}  // namespace orvel
