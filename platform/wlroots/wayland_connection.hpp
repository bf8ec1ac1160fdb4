#pragma once
// One client connection to a Wayland compositor and the globals the wlroots backend uses: wl_shm,
// the outputs with their current mode, the first seat, and the screencopy, virtual pointer and
// virtual keyboard managers.
// Not thread-safe: the thread that opened it runs all its events.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_shm;
struct wl_output;
struct wl_seat;
struct zwlr_screencopy_manager_v1;
struct zwlr_virtual_pointer_manager_v1;
struct zwp_virtual_keyboard_manager_v1;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;

namespace orvel {

struct WaylandOutputMode {
  int width = 0;  // pixels
  int height = 0;
  int refreshMilliHertz = 0;  // 0 when unknown
  bool current = false;
  friend bool operator==(const WaylandOutputMode&, const WaylandOutputMode&) = default;
};

struct WaylandOutput {
  std::uint32_t id = 0;  // the output's global name: unique while the compositor runs
  wl_output* output = nullptr;
  zxdg_output_v1* xdgOutput = nullptr;
  std::string name;  // such as HEADLESS-1; empty before wl_output version 4
  int width = 0;     // the current mode in pixels
  int height = 0;
  int refreshMilliHertz = 0;
  std::vector<WaylandOutputMode> modes;  // as announced; a mode may repeat in a later description
  // Its place and size in the layout, in logical points (scale and transform applied); the
  // mode's size at 0,0 when the compositor offers no xdg-output.
  int x = 0;
  int y = 0;
  int logicalWidth = 0;
  int logicalHeight = 0;
  bool done = false;  // its first description is complete
};

class WaylandConnection {
 public:
  // socket: a name in XDG_RUNTIME_DIR or an absolute path; WAYLAND_DISPLAY when absent.
  static std::variant<std::unique_ptr<WaylandConnection>, std::string> open(
      const std::optional<std::string>& socket);
  ~WaylandConnection();
  WaylandConnection(const WaylandConnection&) = delete;
  WaylandConnection& operator=(const WaylandConnection&) = delete;

  wl_display* display() const { return display_; }
  wl_shm* shm() const { return shm_; }
  zwlr_screencopy_manager_v1* screencopy() const { return screencopy_; }
  std::uint32_t screencopyVersion() const { return screencopyVersion_; }
  wl_seat* seat() const { return seat_; }
  zwlr_virtual_pointer_manager_v1* virtualPointer() const { return virtualPointer_; }
  std::uint32_t virtualPointerVersion() const { return virtualPointerVersion_; }
  zwp_virtual_keyboard_manager_v1* virtualKeyboard() const { return virtualKeyboard_; }
  // The outputs described so far.
  std::vector<const WaylandOutput*> outputs() const;
  const WaylandOutput* output(std::uint32_t id) const;

  // Sends what is queued and runs events until the compositor has answered it; false once the
  // connection is lost.
  bool roundtrip();
  // Sends what is queued, then waits up to timeoutMs (-1: no limit) for events or for wakeFd to
  // become readable, and runs the events that came; false once the connection is lost.
  bool dispatch(int wakeFd, int timeoutMs);
  std::string lostText() const;

  struct Listeners;

 private:
  explicit WaylandConnection(wl_display* display);
  void describeInLayout(WaylandOutput& output);

  wl_display* const display_;
  wl_registry* registry_ = nullptr;
  wl_shm* shm_ = nullptr;
  zwlr_screencopy_manager_v1* screencopy_ = nullptr;
  std::uint32_t screencopyVersion_ = 0;
  wl_seat* seat_ = nullptr;
  zwlr_virtual_pointer_manager_v1* virtualPointer_ = nullptr;
  std::uint32_t virtualPointerVersion_ = 0;
  zwp_virtual_keyboard_manager_v1* virtualKeyboard_ = nullptr;
  zxdg_output_manager_v1* xdgOutputs_ = nullptr;
  std::vector<std::unique_ptr<WaylandOutput>> outputs_;
};

}  // namespace orvel
