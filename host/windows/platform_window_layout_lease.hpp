#pragma once
// The window layout lease on the platform's windows: remembers the windows on one display, moves
// them proportionally onto another, and moves back the ones the user has not moved since.
// Threading: main executor only; no lock.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "host/session/collaborators.hpp"
#include "platform/platform.hpp"

namespace orvel {

class PlatformWindowLayoutLease final : public WindowLayoutLease {
 public:
  // A window whose frame moved less than this in every dimension since the lease moved it is
  // still where the lease put it.
  static constexpr double movedByUser = 3.0;

  // Needs permissions and windows of platform. ownProcess: the host's process id, whose windows
  // are never moved.
  PlatformWindowLayoutLease(const Platform& platform, std::int64_t ownProcess);

  void record(const Rect& source) override;
  bool fit(const Rect& target) override;
  void restore() override;

  struct Saved {
    WindowId window = 0;
    Rect original;
    std::optional<Rect> applied;  // the frame read back after the lease moved it
  };
  const std::vector<Saved>& saved() const { return saved_; }

 private:
  const std::shared_ptr<Permissions> permissions_;
  const std::shared_ptr<Windows> windows_;
  const std::int64_t ownProcess_;
  std::vector<Saved> saved_;
  Rect source_;
};

}  // namespace orvel
