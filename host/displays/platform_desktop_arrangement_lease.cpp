#include "host/displays/platform_desktop_arrangement_lease.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvel {

namespace {

// Truncated towards zero; values past the signed 32-bit range (never a real origin) clamp.
int coordinate(double value) {
  constexpr double lowest = std::numeric_limits<int>::min();
  constexpr double highest = std::numeric_limits<int>::max();
  if (std::isnan(value)) return 0;
  return static_cast<int>(std::clamp(std::trunc(value), lowest, highest));
}

}  // namespace

PlatformDesktopArrangementLease::PlatformDesktopArrangementLease(std::shared_ptr<Displays> displays)
    : displays_(std::move(displays)) {}

bool PlatformDesktopArrangementLease::commitOrigins(Displays& displays,
                                                    std::vector<Origin> origins) {
  std::int32_t status = 0;
  auto configuration = displays.beginConfiguration(status);
  if (!configuration || status != 0) return false;
  std::stable_partition(origins.begin(), origins.end(),
                        [](const Origin& o) { return o.x != 0 || o.y != 0; });
  for (const auto& origin : origins) {
    if (configuration->setOrigin(origin.display, coordinate(origin.x), coordinate(origin.y)) != 0) {
      configuration->cancel();
      return false;
    }
  }
  return configuration->commit() == 0;
}

bool PlatformDesktopArrangementLease::apply(DisplayId display) {
  restore();
  std::vector<Origin> current;
  for (const auto id : displays_->activeDisplays()) {
    if (const auto bounds = displays_->bounds(id))
      current.push_back({id, bounds->origin.x, bounds->origin.y});
  }
  const auto target = std::find_if(current.begin(), current.end(),
                                   [&](const Origin& o) { return o.display == display; });
  if (target == current.end()) return false;
  const double tx = target->x;
  const double ty = target->y;
  auto moved = current;
  for (auto& origin : moved) {
    origin.x -= tx;
    origin.y -= ty;
  }
  if (!commitOrigins(*displays_, std::move(moved))) return false;
  origins_ = std::move(current);
  return true;
}

void PlatformDesktopArrangementLease::restore() {
  if (origins_.empty()) return;
  const auto online = displays_->onlineDisplays();
  std::vector<Origin> kept;
  for (const auto& origin : origins_) {
    if (std::find(online.begin(), online.end(), origin.display) != online.end()) {
      kept.push_back(origin);
    }
  }
  if (commitOrigins(*displays_, std::move(kept))) origins_.clear();
}

}  // namespace orvel
