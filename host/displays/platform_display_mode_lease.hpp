#pragma once
// Switches one display to the supported mode whose proportions match the client's screen and
// puts the replaced mode back on restore. A restore record in the settings store, written
// before every switch, lets the next run put the display back after a crash.
// Threading: main executor only, no locks.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/session/collaborators.hpp"
#include "platform/displays.hpp"
#include "platform/settings_store.hpp"

namespace orvel {

class PlatformDisplayModeLease final : public DisplayModeLease {
 public:
  static constexpr const char* displayKey = "orvel.restore.display";
  static constexpr const char* modeKey = "orvel.restore.mode";

  // Puts back a display left switched by an earlier run, when its record allows.
  PlatformDisplayModeLease(std::shared_ptr<Displays> displays,
                           std::shared_ptr<SettingsStore> settings);

  std::string apply(DisplayId display, std::int64_t width, std::int64_t height) override;
  void restore() override;

  // Proportions within 0.005 of each other, both heights at least 1.
  static bool aspectMatches(std::int64_t aWidth, std::int64_t aHeight, std::int64_t bWidth,
                            std::int64_t bHeight);
  // The usable mode matching width × height that is nearest to it, first listed on a tie.
  static std::optional<DisplayMode> closestMode(const std::vector<DisplayMode>& modes,
                                                std::int64_t width, std::int64_t height);

 private:
  void recover();

  struct Original {
    DisplayId display = 0;
    DisplayMode mode;
  };
  const std::shared_ptr<Displays> displays_;
  const std::shared_ptr<SettingsStore> settings_;
  std::optional<Original> original_;
};

}  // namespace orvel
