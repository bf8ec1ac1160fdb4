#include "host/input/platform_input_injector.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/fake/fake_platform.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using Action = RemoteInput::Action;
using Kind = PostedEvent::Kind;

constexpr DisplayId mainId = 1;
constexpr DisplayId sideId = 2;
// 1025 points wide and high, so that pixel / 1024 maps back to the very same pixel.
constexpr DisplayId padId = 4;

class PlatformInputInjectorTest : public ::testing::Test {
 protected:
  PlatformInputInjectorTest() {
    const std::pair<DisplayId, Rect> displays[] = {{mainId, {0, 0, 1920, 1080}},
                                                   {sideId, {1920, -200, 1280, 1024}},
                                                   {3, {-1, 0, 1, 600}},
                                                   {padId, {0, 0, 1025, 1025}}};
    for (const auto& [id, bounds] : displays) {
      FakeDisplay display;
      display.id = id;
      display.bounds = bounds;
      fake_.displays->add(display);
    }
    injector_ = std::make_unique<PlatformInputInjector>(fake_.platform(), clock_);
  }

  void send(Action action, double x = 0, double y = 0, std::int64_t button = 0,
            std::uint16_t key = 0, std::uint64_t modifiers = 0) {
    injector_->handle(RemoteInput(action, x, y, button, key, modifiers));
  }
  // Presses and releases the left button at a pixel of the pad display; the press's click state.
  std::int64_t clickAt(double px, double py) {
    injector_->setDisplay(padId);
    send(Action::down, px / 1024, py / 1024);
    send(Action::up, px / 1024, py / 1024);
    const auto events = fake_.inputEvents->take();
    return events.empty() ? -1 : events.front().clickState;
  }
  std::vector<PostedEvent> posted() { return fake_.inputEvents->take(); }
  void advance(Nanos delta) { clock_->advance(delta); }

  FakePlatform fake_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(5'000'000'000);
  std::unique_ptr<PlatformInputInjector> injector_;
};

PostedEvent moved(double x, double y, std::optional<PointerButton> dragging = {}) {
  PostedEvent e;
  e.button = dragging;
  e.x = x;
  e.y = y;
  return e;
}
PostedEvent pressed(PointerButton button, bool down, double x, double y, std::int64_t click,
                    std::uint64_t flags = 0) {
  PostedEvent e = moved(x, y, button);
  e.kind = Kind::button;
  e.down = down;
  e.clickState = click;
  e.flags = flags;
  return e;
}
PostedEvent keyed(std::uint16_t key, bool down, bool repeat = false, std::uint64_t flags = 0) {
  PostedEvent e;
  e.kind = Kind::key;
  e.down = down;
  e.key = key;
  e.autorepeat = repeat;
  e.flags = flags;
  return e;
}
PostedEvent scrolled(std::int32_t deltaY, std::int32_t deltaX, std::uint64_t flags) {
  PostedEvent e;
  e.kind = Kind::scroll;
  e.deltaY = deltaY;
  e.deltaX = deltaX;
  e.flags = flags;
  return e;
}

TEST_F(PlatformInputInjectorTest, NormalisedPositionsMapOntoTheDisplaysPixels) {
  struct Case {
    DisplayId display;
    double x, y;
    double expectedX, expectedY;
  };
  const Case cases[] = {
      {mainId, 0, 0, 0, 0},          {mainId, 1, 1, 1919, 1079}, {mainId, 0.5, 0.5, 959.5, 539.5},
      {mainId, -3, 0.25, 0, 269.75}, {mainId, 7, -0.1, 1919, 0}, {sideId, 0, 0, 1920, -200},
      {sideId, 1, 1, 3199, 823},     {3, 0.7, 1, -1, 599},  // one pixel wide: every x is its left
                                                            // edge
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "display " << c.display << " at " << c.x << ',' << c.y);
    injector_->setDisplay(c.display);
    send(Action::move, c.x, c.y);
    EXPECT_EQ(posted(), std::vector{moved(c.expectedX, c.expectedY)});
  }
}

TEST_F(PlatformInputInjectorTest, StartsOnTheMainDisplayAndKeepsThePointerWhenItsDisplayIsGone) {
  EXPECT_EQ(injector_->display(), mainId);
  send(Action::move, 0.5, 0);
  injector_->setDisplay(42);
  send(Action::move, 1, 1);
  send(Action::down, 1, 1, 1);
  const auto events = posted();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1], moved(959.5, 0));
  EXPECT_EQ(events[2], pressed(PointerButton::right, true, 959.5, 0, 1));
}

TEST_F(PlatformInputInjectorTest, InvalidOrUntrustedRecordsChangeNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const RemoteInput invalid[] = {
      {Action::down, nan, 0, 0, 0, 0},    {Action::down, 0, 100001, 0, 0, 0},
      {Action::down, 0, 0, 3, 0, 0},      {Action::down, 0, 0, -1, 0, 0},
      {Action::keyDown, 0, 0, 0, 128, 0}, {Action::scroll, 0, 250000, 0, 0, 0},
  };
  for (const auto& input : invalid) injector_->handle(input);
  RemoteInput probed(Action::keyDown, 0, 0, 0, 4, 0);
  probed.probeToken = 16;
  injector_->handle(probed);
  EXPECT_TRUE(posted().empty());

  fake_.permissions->input = false;
  send(Action::keyDown, 0, 0, 0, 4);
  send(Action::down);
  send(Action::releaseAll);
  EXPECT_TRUE(posted().empty());
  EXPECT_TRUE(injector_->heldKeys().empty());
  EXPECT_TRUE(injector_->heldButtons().empty());
}

TEST_F(PlatformInputInjectorTest, ClickRunsCountQuickNearPressesUpToThree) {
  struct Step {
    Nanos after;
    double x;
    std::int64_t expected;
  };
  const Step steps[] = {
      {0ms, 100, 1},     {499ms, 104.9, 2},       {100ms, 104.9, 3},
      {100ms, 104.9, 3}, {500ms, 200, 1},         {10ms, 205, 1},
      {10ms, 205, 2},    {499'999'999ns, 205, 3}, {500ms, 205, 1},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(testing::Message() << "+" << s.after.count() << "ns at x " << s.x);
    advance(s.after);
    EXPECT_EQ(clickAt(s.x, 300), s.expected);
  }
}

TEST_F(PlatformInputInjectorTest, ReleaseCarriesTheRunsCountAndOtherButtonsLeaveTheRunAlone) {
  clickAt(10, 10);
  advance(100ms);
  const double at = 10.0 / 1024;
  send(Action::down, at, at);
  send(Action::down, at, at, 1);
  send(Action::up, at, at, 1);
  send(Action::up, at, at, 2);
  send(Action::up, at, at);
  EXPECT_EQ(posted(), (std::vector{pressed(PointerButton::left, true, 10, 10, 2),
                                   pressed(PointerButton::right, true, 10, 10, 1),
                                   pressed(PointerButton::right, false, 10, 10, 1),
                                   pressed(PointerButton::other, false, 10, 10, 1),
                                   pressed(PointerButton::left, false, 10, 10, 2)}));
  advance(100ms);
  EXPECT_EQ(clickAt(10, 10), 3);
}

TEST_F(PlatformInputInjectorTest, MovesWhileHoldingDragTheFirstHeldButton) {
  struct Case {
    std::vector<std::int64_t> held;
    std::optional<PointerButton> dragging;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{1}, PointerButton::right},
      {{2}, PointerButton::other},
      {{1, 0}, PointerButton::left},
      {{2, 1}, PointerButton::right},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.held.size() << " held");
    for (const auto b : c.held) send(Action::down, 0, 0, b);
    posted();
    send(Action::move, 1, 0);
    EXPECT_EQ(posted(), std::vector{moved(1919, 0, c.dragging)});
    for (const auto b : c.held) send(Action::up, 0, 0, b);
    posted();
  }
}

TEST_F(PlatformInputInjectorTest, KeysRepeatWhileHeldAndReleaseAllLetsEachGoOnce) {
  send(Action::keyDown, 0, 0, 0, 12, 0x100000);
  send(Action::keyDown, 0, 0, 0, 12, 0x100000);
  send(Action::keyDown, 0, 0, 0, 0);
  send(Action::keyUp, 0, 0, 0, 0);
  send(Action::keyDown, 0, 0, 0, 56, 0x20000);
  send(Action::down, 0.5, 0.5, 0);
  send(Action::down, 0.5, 0.5, 2);
  send(Action::move, 1, 1);
  EXPECT_EQ(injector_->heldKeys(), (std::set<std::uint16_t>{12, 56}));
  EXPECT_EQ(injector_->heldButtons(), (std::set<int>{0, 2}));
  posted();

  send(Action::releaseAll);
  EXPECT_EQ(posted(), (std::vector{keyed(12, false), keyed(56, false),
                                   pressed(PointerButton::left, false, 1919, 1079, 0),
                                   pressed(PointerButton::other, false, 1919, 1079, 0)}));
  injector_->releaseAll();
  EXPECT_TRUE(posted().empty());
}

TEST_F(PlatformInputInjectorTest, KeyEventsCarryTheRepeatBitAndOnlyTheModifierFlags) {
  send(Action::keyDown, 0, 0, 0, 8, 0x40000);
  send(Action::keyDown, 0, 0, 0, 8, 0x1);
  send(Action::keyUp, 0, 0, 0, 8, 0xFFFFFFFFFFFFFFFF);
  send(Action::keyUp, 0, 0, 0, 8, 0x20000);
  EXPECT_EQ(posted(),
            (std::vector{keyed(8, true, false, 0x40000), keyed(8, true, true, 0),
                         keyed(8, false, false, 0xFF0000), keyed(8, false, false, 0x20000)}));
  EXPECT_TRUE(injector_->heldKeys().empty());
}

TEST_F(PlatformInputInjectorTest, ScrollsAreClampedTruncatedDeltasThatLeaveThePointer) {
  struct Case {
    double x, y;
    std::int32_t expectedX, expectedY;
  };
  const Case cases[] = {
      {0, 20000, 0, 10000},   {-20000, -1, -10000, -1}, {2.9, -2.9, 2, -2},
      {0.4, 99999, 0, 10000}, {-100000, 0, -10000, 0},
  };
  send(Action::move, 0.25, 0.25);
  posted();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ',' << c.y);
    send(Action::scroll, c.x, c.y, 0, 0, 0x80000);
    EXPECT_EQ(posted(), std::vector{scrolled(c.expectedY, c.expectedX, 0x80000)});
  }
  send(Action::down, 0, 0, 1);
  send(Action::releaseAll);
  EXPECT_EQ(posted().back(), pressed(PointerButton::right, false, 0, 0, 0));
}

}  // namespace
}  // namespace orvel

namespace orvel {
namespace {

TEST_F(PlatformInputInjectorTest, DisplayBoundsAreReadAgainAfterAQuarterSecondOrASwitch) {
  injector_->setDisplay(mainId);
  send(Action::move, 1, 1);
  fake_.displays->update(mainId, [](FakeDisplay& d) { d.bounds = {0, 0, 1280, 720}; });
  send(Action::move, 1, 1);  // still the bounds read a moment ago
  advance(std::chrono::milliseconds(250));
  send(Action::move, 1, 1);
  injector_->setDisplay(sideId);
  send(Action::move, 0, 0);
  EXPECT_EQ(posted(), (std::vector<PostedEvent>{moved(1919, 1079), moved(1919, 1079),
                                                moved(1279, 719), moved(1920, -200)}));
}

}  // namespace
}  // namespace orvel
