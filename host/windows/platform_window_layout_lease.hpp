#pragma once
// The window layout lease on the platform's windows: remembers the windows on one display, moves
// them proportionally onto another, and moves back the ones the user has not moved since.
// The desktop tells later where a moved window came to rest: until then it counts as where it was
// asked to go, and one still on its way when the lease is restored is simply sent back.
// Threading: main executor only, apart from the desktop's answers, which are kept under their
// own lock.
#include <cstdint>
#include <memory>
#include <mutex>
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
    std::optional<Rect> applied;  // where the lease moved it, as far as is known
  };
  const std::vector<Saved>& saved() const { return saved_; }

 private:
  // The desktop's answers to one fit, by position in saved_.
  struct Outcomes {
    struct Outcome {
      bool answered = false;
      std::optional<Rect> frame;  // nothing: the window went
    };
    Outcome at(std::size_t index);
    void settle(std::size_t index, std::optional<Rect> frame);

    std::mutex mutex;
    std::vector<Outcome> outcomes;
  };

  const std::shared_ptr<Permissions> permissions_;
  const std::shared_ptr<Windows> windows_;
  const std::int64_t ownProcess_;
  std::vector<Saved> saved_;
  Rect source_;
  Rect target_;
  std::shared_ptr<Outcomes> outcomes_;
};

}  // namespace orvel
