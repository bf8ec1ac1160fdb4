#include "host/displays/platform_display_mode_lease.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace orvel {

namespace {

std::string sizeText(std::int64_t width, std::int64_t height) {
  return std::to_string(width) + " × " + std::to_string(height);
}

}  // namespace

PlatformDisplayModeLease::PlatformDisplayModeLease(std::shared_ptr<Displays> displays,
                                                   std::shared_ptr<SettingsStore> settings)
    : displays_(std::move(displays)), settings_(std::move(settings)) {
  recover();
}

bool PlatformDisplayModeLease::aspectMatches(std::int64_t aWidth, std::int64_t aHeight,
                                             std::int64_t bWidth, std::int64_t bHeight) {
  if (aHeight < 1 || bHeight < 1) return false;
  // Cross-multiplied in long double, so that a difference of exactly 0.005 is not lost to
  // rounding of the two quotients.
  const long double difference = std::fabs(static_cast<long double>(aWidth) * bHeight -
                                           static_cast<long double>(bWidth) * aHeight);
  return difference * 200 <= static_cast<long double>(aHeight) * bHeight;
}

std::optional<DisplayMode> PlatformDisplayModeLease::closestMode(
    const std::vector<DisplayMode>& modes, std::int64_t width, std::int64_t height) {
  std::optional<DisplayMode> best;
  std::int64_t bestDistance = 0;
  for (const auto& mode : modes) {
    if (!mode.usableForDesktopGUI || !aspectMatches(mode.width, mode.height, width, height)) {
      continue;
    }
    const std::int64_t distance = std::llabs(mode.width - width) + std::llabs(mode.height - height);
    if (!best || distance < bestDistance) {
      best = mode;
      bestDistance = distance;
    }
  }
  return best;
}

std::string PlatformDisplayModeLease::apply(DisplayId display, std::int64_t width,
                                            std::int64_t height) {
  restore();
  // A display that could not be put back is not switched again, so that its record keeps
  // naming the mode it had at first.
  if (original_) return "Display-mode switch was refused; preserving proportions";
  const auto current = displays_->currentMode(display);
  if (!current) return "Cannot inspect display modes";
  if (aspectMatches(current->width, current->height, width, height)) {
    return "Desktop aspect matches output";
  }
  const auto chosen = closestMode(displays_->allModes(display), width, height);
  if (!chosen) {
    return "Display " + std::to_string(display) + ": no supported mode matches " +
           sizeText(width, height) + "; preserving proportions with borders";
  }
  settings_->setInteger(displayKey, display);
  settings_->setInteger(modeKey, current->ioDisplayModeID);
  if (displays_->setMode(display, chosen->ioDisplayModeID) != 0) {
    // A refusal may leave the display anywhere: unless it is seen back in its mode, restore
    // tries to put it back and the record stays until that works.
    if (displays_->currentMode(display) != current) original_ = Original{display, *current};
    return "Display-mode switch was refused; preserving proportions";
  }
  original_ = Original{display, *current};
  return "Matched supported desktop mode " + sizeText(chosen->width, chosen->height);
}

void PlatformDisplayModeLease::restore() {
  if (original_ && displays_->setMode(original_->display, original_->mode.ioDisplayModeID) != 0) {
    return;  // kept, with the record, for another try
  }
  original_.reset();
  settings_->remove(displayKey);
  settings_->remove(modeKey);
}

void PlatformDisplayModeLease::recover() {
  original_.reset();
  const auto display = settings_->integerValue(displayKey).value_or(0);
  const auto mode = settings_->integerValue(modeKey).value_or(0);
  constexpr std::int64_t largest = std::numeric_limits<std::uint32_t>::max();
  if (display < 0 || display > largest || mode < 0 || mode > largest) {
    // A damaged record can never name a mode to go back to.
    settings_->remove(displayKey);
    settings_->remove(modeKey);
    return;
  }
  if (mode == 0) return;
  const auto id = static_cast<DisplayId>(display);
  for (const auto& candidate : displays_->allModes(id)) {
    if (candidate.ioDisplayModeID >= 0 && candidate.ioDisplayModeID == mode) {
      original_ = Original{id, candidate};
      restore();
      return;
    }
  }
}

}  // namespace orvel
