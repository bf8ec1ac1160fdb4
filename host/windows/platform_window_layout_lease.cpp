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
  target_ = target;
  outcomes_ = std::make_shared<Outcomes>();
  outcomes_->outcomes.resize(saved_.size());
  bool landed = false;
  for (std::size_t i = 0; i < saved_.size(); ++i) {
    auto& saved = saved_[i];
    const Rect& o = saved.original;
    const double w = std::min(o.size.width, t.size.width - 40);
    const double h = std::min(o.size.height, t.size.height - 70);
    double x = t.minX() + (o.minX() - s.minX()) / s.size.width * t.size.width;
    x = std::max(std::min(x, t.maxX() - w), t.minX());
    double y = t.minY() + (o.minY() - s.minY()) / s.size.height * t.size.height;
    y = std::max(std::min(y, t.maxY() - h), t.minY() + 30);
    const Rect wanted{{x, y}, {w, h}};
    const bool asked = windows_->setFrame(
        saved.window, wanted,
        [outcomes = outcomes_, i](std::optional<Rect> frame) { outcomes->settle(i, frame); });
    if (!asked) continue;
    const auto outcome = outcomes_->at(i);
    const auto rest = outcome.answered ? outcome.frame : wanted;
    if (rest && DesktopGeometry::intersects(*rest, t)) {
      saved.applied = rest;
      landed = true;
    }
  }
  return landed;
}

void PlatformWindowLayoutLease::restore() {
  for (std::size_t i = 0; i < saved_.size(); ++i) {
    const auto& saved = saved_[i];
    if (!saved.applied) continue;
    const auto outcome = outcomes_->at(i);
    if (!outcome.answered) {
      // Still on its way: nobody has moved it since, and this request follows that one.
      windows_->setFrame(saved.window, saved.original, nullptr);
      continue;
    }
    if (!outcome.frame || !DesktopGeometry::intersects(*outcome.frame, target_)) continue;
    const auto now = windows_->frame(saved.window);
    if (!now) continue;
    const Rect& a = *outcome.frame;
    const bool untouched = std::fabs(now->minX() - a.minX()) < movedByUser &&
                           std::fabs(now->minY() - a.minY()) < movedByUser &&
                           std::fabs(now->size.width - a.size.width) < movedByUser &&
                           std::fabs(now->size.height - a.size.height) < movedByUser;
    if (untouched) windows_->setFrame(saved.window, saved.original, nullptr);
  }
  saved_.clear();
  outcomes_.reset();
}

PlatformWindowLayoutLease::Outcomes::Outcome PlatformWindowLayoutLease::Outcomes::at(
    std::size_t index) {
  std::lock_guard lock(mutex);
  return outcomes.at(index);
}

void PlatformWindowLayoutLease::Outcomes::settle(std::size_t index, std::optional<Rect> frame) {
  std::lock_guard lock(mutex);
  outcomes.at(index) = Outcome{true, frame};
}

}  // namespace orvel
