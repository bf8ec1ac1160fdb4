#pragma once
// A snapshot of the screen's RandR outputs, CRTCs and modes, read in one go.
// Not synchronised: a plain value, read on the thread that owns the connection.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.hpp"

namespace orvel {

struct RandrMode {
  RRMode id = 0;
  unsigned width = 0;
  unsigned height = 0;
  double refresh = 0;  // Hz; 0 when the timings are unknown
};

struct RandrCrtc {
  RRCrtc id = 0;
  int x = 0;
  int y = 0;
  unsigned width = 0;
  unsigned height = 0;
  RRMode mode = 0;
  Rotation rotation = RR_Rotate_0;
  std::vector<RROutput> outputs;
};

struct RandrOutput {
  RROutput id = 0;
  std::string name;
  bool connected = false;
  RRCrtc crtc = 0;
  std::vector<RRMode> modes;
};

// A logical monitor that no output drives (one made with XRRSetMonitor over part of the
// screen, like a virtual display): a display of its own, its id the name atom with the top bit
// set, which no output id (an XID of 29 bits) can carry.
struct RandrMonitor {
  Atom name = 0;
  std::string text;
  int x = 0;
  int y = 0;
  unsigned width = 0;
  unsigned height = 0;
  int widthMm = 0;
  int heightMm = 0;
  bool primary = false;  // RandR keeps this apart from the primary output

  static constexpr unsigned long idBit = 0x80000000UL;
  static unsigned long idOf(Atom nameAtom) { return idBit | nameAtom; }
  unsigned long id() const { return idOf(name); }
};

struct RandrLayout {
  int screenWidth = 0;
  int screenHeight = 0;
  int screenWidthMm = 0;
  int screenHeightMm = 0;
  RROutput primary = 0;
  std::vector<RandrMode> modes;
  std::vector<RandrCrtc> crtcs;
  std::vector<RandrOutput> outputs;
  std::vector<RandrMonitor> monitors;  // only those no output drives

  // Absent when the server answers nothing (RandR missing or the connection lost).
  static std::optional<RandrLayout> read(Display* display, Window root);

  const RandrOutput* output(RROutput id) const;
  const RandrCrtc* crtc(RRCrtc id) const;
  const RandrMode* mode(RRMode id) const;
  const RandrMonitor* monitor(unsigned long id) const;
  // Connected outputs driven by a CRTC, in the server's order, then the monitors.
  std::vector<unsigned long> online() const;
  std::vector<RROutput> onlineOutputs() const;
  // The online output's CRTC, or null.
  const RandrCrtc* crtcOf(RROutput id) const;
  // An output's or a monitor's rectangle on the screen.
  std::optional<Rect> bounds(unsigned long id) const;
  // A primary monitor of our own (a virtual display made main), else the primary output when
  // online, else the one at 0,0, else the first online one.
  unsigned long main() const;
  // The same, among outputs only.
  RROutput mainOutput() const;
  // The output id shows the same picture as (same CRTC, or same place and mode), 0 for none.
  RROutput mirrorOf(RROutput id) const;
};

}  // namespace orvel
