#pragma once
// The window list on the platform's windows: lists the application windows under fresh ids that
// stay valid until the next listing, and brings one of them, resized to fit, to the front of a
// display.
// Threading: main executor only; no lock.
#include <cstdint>
#include <map>
#include <memory>

#include "host/session/collaborators.hpp"
#include "platform/platform.hpp"

namespace orvel {

class PlatformRemoteWindows final : public RemoteWindows {
 public:
  // The listing is cut here, unsorted.
  static constexpr std::size_t maximumListed = 128;
  static constexpr const char* untitledText = "Window";
  static constexpr const char* unnamedApplicationText = "Mac application";
  // The size a window is given when its own cannot be read.
  static constexpr Size fallbackSize{1000, 700};

  // Needs permissions, displays and windows of platform. ownProcess: the host's process id,
  // whose windows are never listed.
  PlatformRemoteWindows(const Platform& platform, std::int64_t ownProcess);

  std::vector<DesktopWindow> list() override;
  void bring(const std::string& id, DisplayId display) override;
  void reset() override { windows_.clear(); }

 private:
  const std::shared_ptr<Permissions> permissions_;
  const std::shared_ptr<Displays> displays_;
  const std::shared_ptr<Windows> platformWindows_;
  const std::int64_t ownProcess_;
  std::map<Uuid, WindowId> windows_;
};

}  // namespace orvel
