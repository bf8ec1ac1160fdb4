#pragma once
// Moves the display origins so that a chosen display sits at (0, 0), keeping every other
// display where it was relative to it, and moves them back on restore.
// Threading: main executor only, no locks.
#include <memory>
#include <utility>
#include <vector>

#include "host/session/collaborators.hpp"
#include "platform/displays.hpp"

namespace orvel {

class PlatformDesktopArrangementLease final : public DesktopArrangementLease {
 public:
  explicit PlatformDesktopArrangementLease(std::shared_ptr<Displays> displays);

  bool apply(DisplayId display) override;
  void restore() override;

  struct Origin {
    DisplayId display = 0;
    double x = 0;
    double y = 0;
  };
  // One transaction: the display at (0, 0) is set last, so that it becomes the main one.
  static bool commitOrigins(Displays& displays, std::vector<Origin> origins);

 private:
  const std::shared_ptr<Displays> displays_;
  std::vector<Origin> origins_;  // before the change; empty when nothing is changed
};

}  // namespace orvel
