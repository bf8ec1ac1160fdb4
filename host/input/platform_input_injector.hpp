#pragma once
// The input injector on the platform's synthetic events: maps normalised positions onto the
// captured display, keeps the keys and buttons the remote side holds, counts left clicks and
// releases everything on request.
// Threading: main executor only, one call at a time; no lock.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>

#include "core/runtime/clock.hpp"
#include "host/session/collaborators.hpp"
#include "platform/platform.hpp"

namespace orvel {

class PlatformInputInjector final : public InputInjector {
 public:
  // Presses closer together than this, and nearer than clickDistance, make one click run.
  static constexpr std::uint64_t clickIntervalNanos = 500'000'000;
  static constexpr double clickDistance = 5.0;
  static constexpr std::int64_t maximumClickCount = 3;
  static constexpr double maximumScroll = 10000;
  // Display bounds are read again after this long: reading them costs round trips to the
  // display server, and a pointer stream sends hundreds of moves a second.
  static constexpr std::uint64_t boundsLifetimeNanos = 250'000'000;

  // Needs displays, permissions and inputEvents of platform. Points at the main display.
  PlatformInputInjector(const Platform& platform, std::shared_ptr<const Clock> clock);

  void handle(const RemoteInput& input) override;
  void releaseAll() override;
  DisplayId display() const override { return display_; }
  void setDisplay(DisplayId display) override {
    display_ = display;
    boundsReadAt_.reset();
  }

  const std::set<std::uint16_t>& heldKeys() const { return keys_; }
  const std::set<int>& heldButtons() const { return buttons_; }
  std::int64_t clickCount() const { return clickCount_; }

 private:
  struct Point {
    double x = 0;
    double y = 0;
  };

  Point map(double x, double y);
  std::optional<Rect> displayBounds();
  std::int64_t countClick(Point point);
  void pressButton(const RemoteInput& input, bool down, std::uint64_t flags);

  const std::shared_ptr<Displays> displays_;
  const std::shared_ptr<Permissions> permissions_;
  const std::shared_ptr<InputEvents> events_;
  const std::shared_ptr<const Clock> clock_;
  DisplayId display_;
  std::optional<Rect> bounds_;
  std::optional<std::uint64_t> boundsReadAt_;
  std::set<std::uint16_t> keys_;
  std::set<int> buttons_;
  Point lastPoint_;
  std::uint64_t lastClickTime_ = 0;
  Point lastClickPoint_;
  std::int64_t clickCount_ = 1;
};

}  // namespace orvel
