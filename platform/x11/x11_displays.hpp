#pragma once
// The X screen's displays through RandR: a display is a connected output driven by a CRTC, its
// id the RandR output id, its modes the output's modes. Configuration changes are applied with
// the server grabbed, checked, and undone when any part is refused.
// Thread-safe: one mutex guards the object's own X connection, never held while calling out.
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/displays.hpp"

namespace orvel {

class X11Connection;
struct RandrLayout;
enum class RandrStep;

class X11Displays final : public Displays, public std::enable_shared_from_this<X11Displays> {
 public:
  // Status of a change the server refused or could not check.
  static constexpr std::int32_t failure = 1000;

  explicit X11Displays(std::unique_ptr<X11Connection> connection);
  ~X11Displays() override;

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

  // What a transaction asks for one display; absent fields stay as they are.
  struct Change {
    std::optional<std::pair<int, int>> origin;
    std::optional<std::int32_t> mode;
    std::optional<DisplayId> mirrorMaster;  // 0 ends mirroring
  };
  // Applies every change or none; 0 or a status.
  std::int32_t apply(const std::map<DisplayId, Change>& changes);
  // Asked before each step of every later change, under the lock and with the server grabbed,
  // so it neither calls back nor waits on the server; false refuses the step as the server would.
  void setStepHook(std::function<bool(RandrStep)> hook);

 private:
  std::optional<RandrLayout> layoutLocked();
  bool asleepLocked();

  std::mutex mutex_;
  const std::unique_ptr<X11Connection> connection_;
  std::function<bool(RandrStep)> stepHook_;
};

}  // namespace orvel
