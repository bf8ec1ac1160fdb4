#include "host/windows/platform_window_layout_lease.hpp"

#include <algorithm>
#include <cmath>

#include "host/windows/candidate_windows.hpp"

namespace orvel {

PlatformWindowLayoutLease::PlatformWindowLayoutLease(const Platform& platform,
                                                     std::int64_t ownProcess)
    : permissions_(platform.permissions), windows_(platform.windows), ownProcess_(ownProcess) {}

void PlatformWindowLayoutLease::record(const Rect& source) {
  restore();
  source_ = source;
  if (!permissions_->accessibility(false)) return;
  for (const auto& window : candidateWindows(*windows_, ownProcess_)) {
    if (window.minimized || !DesktopGeometry::intersects(window.frame, source)) continue;
    saved_.push_back(Saved{window.id, window.frame, std::nullopt});
  }
}

bool PlatformWindowLayoutLease::fit(const Rect& target) {
  const Rect& s = source_;
  const Rect& t = target;
  if (saved_.empty() || !(s.size.width > 0) || !(s.size.height > 0)) return false;
  bool landed = false;
  for (auto& saved : saved_) {
    const Rect& o = saved.original;
    const double w = std::min(o.size.width, t.size.width - 40);
    const double h = std::min(o.size.height, t.size.height - 70);
    double x = t.minX() + (o.minX() - s.minX()) / s.size.width * t.size.width;
    x = std::max(std::min(x, t.maxX() - w), t.minX());
    double y = t.minY() + (o.minY() - s.minY()) / s.size.height * t.size.height;
    y = std::max(std::min(y, t.maxY() - h), t.minY() + 30);
    windows_->setFrame(saved.window, Rect{{x, y}, {w, h}});
    const auto readBack = windows_->frame(saved.window);
    if (readBack && DesktopGeometry::intersects(*readBack, t)) {
      saved.applied = readBack;
      landed = true;
    }
  }
  return landed;
}

void PlatformWindowLayoutLease::restore() {
  for (const auto& saved : saved_) {
    if (!saved.applied) continue;
    const auto now = windows_->frame(saved.window);
    if (!now) continue;
    const Rect& a = *saved.applied;
    const bool untouched = std::fabs(now->minX() - a.minX()) < movedByUser &&
                           std::fabs(now->minY() - a.minY()) < movedByUser &&
                           std::fabs(now->size.width - a.size.width) < movedByUser &&
                           std::fabs(now->size.height - a.size.height) < movedByUser;
    if (untouched) windows_->setFrame(saved.window, saved.original);
  }
  saved_.clear();
}

}  // namespace orvel
