#pragma once
// The desktop's displays: which exist, where they sit, their modes, and configuration changes.
// Contract: every operation may be called from any thread and answers from the current state
// of the desktop (no caching beyond one call). Lists hold at most maximumDisplays entries.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.hpp"

namespace orvel {

struct DisplayMode {
  int width = 0;   // in points
  int height = 0;  // in points
  int pixelWidth = 0;
  int pixelHeight = 0;
  bool usableForDesktopGUI = true;
  std::int32_t ioDisplayModeID = 0;  // stable identifier of the mode on its display
  double refreshRate = 0;            // Hz; 0 when unknown
  friend bool operator==(const DisplayMode&, const DisplayMode&) = default;
};

// One window visible on screen, front to back in the order listed.
struct OnScreenWindow {
  std::int64_t layer = 0;   // 0 is the normal application layer
  std::int64_t number = 0;  // platform window number
  Rect bounds;
  std::int64_t ownerProcess = 0;
  std::string ownerName;
  std::string title;
};

// A set of changes applied together by commit, or not at all (cancel, or destruction without
// commit). Operations return 0 or a platform status.
class DisplayConfiguration {
 public:
  virtual ~DisplayConfiguration() = default;
  virtual std::int32_t setOrigin(DisplayId display, int x, int y) = 0;
  // master 0 ends mirroring of display.
  virtual std::int32_t setMirror(DisplayId display, DisplayId master) = 0;
  virtual std::int32_t setMode(DisplayId display, std::int32_t ioDisplayModeID) = 0;
  virtual void cancel() = 0;
  virtual std::int32_t commit() = 0;
};

class Displays {
 public:
  static constexpr std::size_t maximumDisplays = 32;
  // Status of an operation on a display that does not exist.
  static constexpr std::int32_t illegalArgument = 1001;

  virtual ~Displays() = default;

  virtual std::vector<DisplayId> onlineDisplays() = 0;
  // Displays that are drawn to (online and not asleep or mirrored away).
  virtual std::vector<DisplayId> activeDisplays() = 0;
  virtual DisplayId mainDisplay() = 0;
  virtual std::optional<Rect> bounds(DisplayId display) = 0;
  virtual std::optional<PixelSize> pixelSize(DisplayId display) = 0;
  virtual bool isAsleep(DisplayId display) = 0;
  virtual std::optional<DisplayMode> currentMode(DisplayId display) = 0;
  virtual std::vector<DisplayMode> allModes(DisplayId display) = 0;
  virtual std::int32_t setMode(DisplayId display, std::int32_t ioDisplayModeID) = 0;
  // The display this one mirrors, 0 when it mirrors none.
  virtual DisplayId mirrorOf(DisplayId display) = 0;
  // Null with status set when no transaction can be started.
  virtual std::unique_ptr<DisplayConfiguration> beginConfiguration(std::int32_t& status) = 0;
  virtual std::vector<OnScreenWindow> onScreenWindows() = 0;
  // The most frames per second the screen showing display can present; 0 when no screen shows it.
  virtual int maximumFramesPerSecond(DisplayId display) = 0;
  // A readable name ("screen", "HDMI-1"), empty when unknown.
  virtual std::string name(DisplayId display) = 0;
};

}  // namespace orvel
