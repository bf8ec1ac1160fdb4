#pragma once
// The outputs of a wlroots compositor as displays: places from xdg-output, modes from wl_output.
// A display's id is its wl_output global name. Arrangement and mirroring have no protocol here,
// so configurations cannot be started; mode changes go through the compositor's own command
// channel when one is given.
// A headless output (HEADLESS-N, as wlroots names them) takes any size but announces only its
// current mode, so no client's shape would ever be found among its modes: it offers its current
// mode and a fixed list of common sizes at its current rate instead, each numbered by its size
// (width << 16 | height), so that a number recorded by an earlier run means the same mode.
// Other outputs offer the modes they announce, numbered by their place in that list.
// Thread-safe: one mutex guards the connection, never held while calling out.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "platform/displays.hpp"

namespace orvel {

class WaylandConnection;
struct WaylandOutput;

class WlrootsDisplays final : public Displays {
 public:
  // Sets output's mode (name, pixels, refresh in mHz; custom: a size the output does not list);
  // an error text when the compositor refused or cannot be asked.
  using ModeSetter = std::function<std::optional<std::string>(
      const std::string& output, int width, int height, int refreshMilliHertz, bool custom)>;
  // The sizes a headless output offers besides its current one.
  static const std::vector<PixelSize>& commonSizes();
  // The status of setMode when the compositor refuses it or offers no way to ask.
  static constexpr std::int32_t refusedStatus = 1000;
  static constexpr std::int32_t unsupportedStatus = 1004;

  static std::variant<std::unique_ptr<WlrootsDisplays>, std::string> open(
      std::optional<std::string> socket, ModeSetter setMode = {});
  ~WlrootsDisplays() override;

  std::vector<DisplayId> onlineDisplays() override;
  std::vector<DisplayId> activeDisplays() override;
  DisplayId mainDisplay() override;
  std::optional<Rect> bounds(DisplayId display) override;
  std::optional<PixelSize> pixelSize(DisplayId display) override;
  bool isAsleep(DisplayId display) override;
  std::optional<DisplayMode> currentMode(DisplayId display) override;
  std::vector<DisplayMode> allModes(DisplayId display) override;
  std::int32_t setMode(DisplayId display, std::int32_t ioDisplayModeID) override;
  DisplayId mirrorOf(DisplayId display) override;
  std::unique_ptr<DisplayConfiguration> beginConfiguration(std::int32_t& status) override;
  std::vector<OnScreenWindow> onScreenWindows() override;
  int maximumFramesPerSecond(DisplayId display) override;
  std::string name(DisplayId display) override;

  // The display of the output called name once the compositor has announced it, waiting up to
  // timeoutMs for that; nothing when it did not come.
  std::optional<DisplayId> waitForOutput(const std::string& name, int timeoutMs);

 private:
  WlrootsDisplays(std::unique_ptr<WaylandConnection> connection, ModeSetter setMode);
  // Runs the events that came, so answers follow the compositor's changes; under mutex_.
  void refresh();
  const WaylandOutput* find(DisplayId display);

  std::mutex mutex_;
  const std::unique_ptr<WaylandConnection> connection_;
  const ModeSetter setMode_;
};

}  // namespace orvel
