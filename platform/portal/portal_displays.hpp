#pragma once
// The one display of a portal desktop: the monitor the user shares, at the origin of the global
// points, its size as the last session shared it (unknown before the first, which the first
// capture asks for). Its mode cannot be changed nor its place arranged through the portals.
// Thread-safe: the size comes from a thread-safe source; no state of its own.
#include <functional>

#include "platform/displays.hpp"

namespace orvel {

class PortalDisplays final : public Displays {
 public:
  using SharedSize = std::function<std::optional<PixelSize>()>;

  PortalDisplays(DisplayId display, SharedSize size);

  std::vector<DisplayId> onlineDisplays() override { return {display_}; }
  std::vector<DisplayId> activeDisplays() override { return {display_}; }
  DisplayId mainDisplay() override { return display_; }
  std::optional<Rect> bounds(DisplayId display) override;
  std::optional<PixelSize> pixelSize(DisplayId display) override;
  bool isAsleep(DisplayId) override { return false; }
  std::optional<DisplayMode> currentMode(DisplayId display) override;
  std::vector<DisplayMode> allModes(DisplayId display) override;
  std::int32_t setMode(DisplayId display, std::int32_t ioDisplayModeID) override;
  DisplayId mirrorOf(DisplayId) override { return 0; }
  std::unique_ptr<DisplayConfiguration> beginConfiguration(std::int32_t& status) override;
  std::vector<OnScreenWindow> onScreenWindows() override { return {}; }
  int maximumFramesPerSecond(DisplayId display) override;
  std::string name(DisplayId display) override;

 private:
  const DisplayId display_;
  const SharedSize size_;
};

}  // namespace orvel
