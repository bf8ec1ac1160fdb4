#include "host/windows/platform_remote_windows.hpp"

#include <algorithm>
#include <tuple>

#include "host/windows/candidate_windows.hpp"

namespace orvel {

PlatformRemoteWindows::PlatformRemoteWindows(const Platform& platform, std::int64_t ownProcess)
    : permissions_(platform.permissions),
      displays_(platform.displays),
      platformWindows_(platform.windows),
      ownProcess_(ownProcess) {}

std::vector<DesktopWindow> PlatformRemoteWindows::list() {
  windows_.clear();
  std::vector<DesktopWindow> result;
  if (!permissions_->accessibility(false)) return result;
  for (const auto& window : candidateWindows(*platformWindows_, ownProcess_)) {
    const Uuid id = Uuid::random();
    windows_[id] = window.id;
    result.emplace_back(id,
                        window.application.empty() ? unnamedApplicationText : window.application,
                        window.title.empty() ? untitledText : window.title);
    if (result.size() == maximumListed) return result;
  }
  std::stable_sort(result.begin(), result.end(), [](const auto& a, const auto& b) {
    return std::tie(a.application, a.title) < std::tie(b.application, b.title);
  });
  return result;
}

void PlatformRemoteWindows::bring(const std::string& id, DisplayId display) {
  if (!permissions_->accessibility(false)) return;
  const auto parsed = Uuid::parse(id);
  const auto found = parsed ? windows_.find(*parsed) : windows_.end();
  if (found == windows_.end()) return;
  const WindowId window = found->second;
  const auto current = platformWindows_->frame(window);
  if (!current) return;  // the window has gone
  const auto bounds = displays_->bounds(display);
  if (!bounds) return;
  const Size size =
      current->size.width > 0 && current->size.height > 0 ? current->size : fallbackSize;
  const double width = std::min(size.width, bounds->size.width - 40);
  const double height = std::min(size.height, bounds->size.height - 100);
  platformWindows_->setFrame(
      window, Rect{{bounds->midX() - width / 2, bounds->minY() + 40}, {width, height}}, nullptr);
  platformWindows_->raise(window);
}

}  // namespace orvel
