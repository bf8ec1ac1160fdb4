#pragma once
// One change of the screen's RandR layout, in steps a server may refuse one by one: the CRTCs
// that change go dark, the screen takes its new size, the CRTCs take their new modes and
// places, the monitors no output drives and the primary output follow, and the result is read
// back. When a step is refused the change stops there, and the server is taken back to the
// layout from before, starting from the state it has actually reached.
// Not synchronised: used under its owner's lock, on the owner's connection, with the server
// grabbed.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <functional>
#include <map>
#include <vector>

#include "platform/x11/randr_layout.hpp"

namespace orvel {

// One CRTC as a layout wants it.
struct RandrCrtcState {
  int x = 0;
  int y = 0;
  RRMode mode = 0;
  Rotation rotation = RR_Rotate_0;
  std::vector<RROutput> outputs;
  unsigned width = 0;
  unsigned height = 0;

  static RandrCrtcState of(const RandrCrtc& crtc);
  // Two dark CRTCs are alike whatever they were last set to.
  bool sameAs(const RandrCrtcState& other) const;
};

// Everything a transaction sets on the server.
struct RandrTarget {
  std::map<RRCrtc, RandrCrtcState> crtcs;
  std::map<Atom, RandrMonitor> monitors;  // those no output drives
  RROutput primary = 0;
  int width = 0;
  int height = 0;
  int widthMm = 0;
  int heightMm = 0;

  static RandrTarget of(const RandrLayout& layout);
  // Whether the server shows this layout (the physical size aside, which Xlib caches).
  bool shownBy(const RandrLayout& layout) const;
};

enum class RandrStep { darken, resize, place, monitors, check };

class RandrTransaction {
 public:
  // Asked before each step of a change (never of its undo); false refuses the step.
  using StepHook = std::function<bool(RandrStep)>;

  RandrTransaction(Display* display, Window root, StepHook hook);

  // True when the server shows target afterwards; otherwise it has been taken back to before
  // as far as it accepts, and undone() says whether it got there.
  bool run(const RandrTarget& before, const RandrTarget& target);
  bool undone() const { return undone_; }

 private:
  // Takes the server from the layout it shows now to target, step by step.
  bool transition(const RandrTarget& target, bool asked);
  bool step(RandrStep step, bool asked, const std::function<bool()>& body);
  bool darken(const RandrTarget& from, const RandrTarget& target);
  void resize(const RandrTarget& from, const RandrTarget& target);
  bool place(const RandrTarget& from, const RandrTarget& target);
  void setMonitors(const RandrTarget& from, const RandrTarget& target);
  bool setCrtc(XRRScreenResources* resources, RRCrtc crtc, const RandrCrtcState& state);
  bool shows(const RandrTarget& target);

  Display* const display_;
  const Window root_;
  const StepHook hook_;
  bool undone_ = false;
};

}  // namespace orvel
