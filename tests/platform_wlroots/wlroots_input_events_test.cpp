#include "platform/wlroots/wlroots_input_events.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "core/runtime/clock.hpp"
#include "host/input/platform_input_injector.hpp"
#include "platform/fake/fake_platform.hpp"
#include "platform/wlroots/wayland_connection.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/sway_desktop.hpp"

namespace orvel {
namespace {

using testing::ChildProcess;
using testing::SwayDesktop;

constexpr int outputWidth = 1280;
constexpr int outputHeight = 720;

// One sway, one window that prints every pointer and keyboard event it gets (wev, tiled over
// the whole output, so its surface coordinates are the output's; its key numbers are xkb's,
// evdev + 8), one set of input events for the session. The seat has no keyboard before the
// events make one: the window's keyboard focus comes then.
class WlrootsInputEventsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    desktop_ = new SwayDesktop(outputWidth, outputHeight);
    watcher_ = new ChildProcess("stdbuf", {"-oL", "wev", "-f", "wl_pointer", "-f", "wl_keyboard"},
                                desktop_->environment());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      const auto tree = desktop_->message({"-t", "get_tree"});
      if (tree && tree->find("\"app_id\": \"wev\"") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    events_ = open().release();
    focused_ = events_ && watcher_->waitForLine("wl_keyboard] enter");
  }
  static void TearDownTestSuite() {
    delete std::exchange(events_, nullptr);
    delete std::exchange(watcher_, nullptr);
    delete std::exchange(desktop_, nullptr);
  }

  void SetUp() override { ASSERT_TRUE(focused_) << watcher_->output(); }

  static std::unique_ptr<WlrootsInputEvents> open() {
    auto connected = WaylandConnection::open(desktop_->socketPath());
    auto* connection = std::get_if<std::unique_ptr<WaylandConnection>>(&connected);
    if (!connection) {
      ADD_FAILURE() << std::get<std::string>(connected);
      return nullptr;
    }
    const auto outputs = (*connection)->outputs();
    if (outputs.size() != 1) {
      ADD_FAILURE() << outputs.size() << " outputs";
      return nullptr;
    }
    const std::uint32_t output = outputs.front()->id;
    auto opened = WlrootsInputEvents::open(std::move(*connection), output,
                                           Rect{{0, 0}, {outputWidth, outputHeight}});
    if (auto* error = std::get_if<std::string>(&opened)) {
      ADD_FAILURE() << *error;
      return nullptr;
    }
    return std::move(std::get<std::unique_ptr<WlrootsInputEvents>>(opened));
  }

  // The watcher's next line containing text; false (with its output) when none comes.
  static ::testing::AssertionResult seen(const std::string& text) {
    if (watcher_->waitForLine(text, std::chrono::seconds(5))) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no \"" << text << "\" in\n" << watcher_->output();
  }

  static SwayDesktop* desktop_;
  static ChildProcess* watcher_;
  static WlrootsInputEvents* events_;
  static bool focused_;
};

SwayDesktop* WlrootsInputEventsTest::desktop_ = nullptr;
ChildProcess* WlrootsInputEventsTest::watcher_ = nullptr;
WlrootsInputEvents* WlrootsInputEventsTest::events_ = nullptr;
bool WlrootsInputEventsTest::focused_ = false;

TEST_F(WlrootsInputEventsTest, PointerMovesClicksAndScrollsInTheWindow) {
  events_->movePointer(300.4, 199.6, std::nullopt, 0);
  EXPECT_TRUE(seen("x, y: 300.000000, 200.000000"));
  // Outside the output the pointer stays at its edge.
  events_->movePointer(5000, -10, std::nullopt, 0);
  EXPECT_TRUE(seen("x, y: 1279.000000, 0.000000"));

  struct Click {
    PointerButton button;
    const char* name;
  };
  const Click clicks[] = {{PointerButton::left, "272 (left)"},
                          {PointerButton::right, "273 (right)"},
                          {PointerButton::other, "274 (middle)"}};
  for (const auto& c : clicks) {
    SCOPED_TRACE(c.name);
    events_->pressButton(c.button, true, 640, 360, 1, 0);
    EXPECT_TRUE(seen(std::string("button: ") + c.name + ", state: 1 (pressed)"));
    events_->pressButton(c.button, false, 640, 360, 1, 0);
    EXPECT_TRUE(seen(std::string("button: ") + c.name + ", state: 0 (released)"));
  }

  // Modifier flags hold around the event only.
  events_->pressButton(PointerButton::left, true, 640, 360, 1, modifierFlag::control);
  EXPECT_TRUE(seen("depressed: 00000004"));
  EXPECT_TRUE(seen("button: 272 (left), state: 1 (pressed)"));
  EXPECT_TRUE(seen("depressed: 00000000"));
  events_->pressButton(PointerButton::left, false, 640, 360, 1, 0);
  EXPECT_TRUE(seen("button: 272 (left), state: 0 (released)"));

  // One click up, a remainder that makes the next, one to the left, one down.
  struct Scroll {
    std::int32_t deltaY, deltaX;
    const char* axis;
    const char* value;
  };
  const Scroll scrolls[] = {
      {60, 0, "axis: 0 (vertical), discrete: -1", "axis: 0 (vertical), value: -15.000000"},
      {20, 0, "axis: 0 (vertical), discrete: -1", "axis: 0 (vertical), value: -15.000000"},
      {0, 40, "axis: 1 (horizontal), discrete: -1", "axis: 1 (horizontal), value: -15.000000"},
      {-40, 0, "axis: 0 (vertical), discrete: 1", "axis: 0 (vertical), value: 15.000000"},
  };
  for (const auto& s : scrolls) {
    SCOPED_TRACE(::testing::Message() << s.deltaY << ',' << s.deltaX);
    events_->scroll(s.deltaY, s.deltaX, 0);
    EXPECT_TRUE(seen(s.axis));
    EXPECT_TRUE(seen(s.value));
  }
}

TEST_F(WlrootsInputEventsTest, TypedKeysArriveAsTheirUsCharacters) {
  constexpr std::uint64_t shift = modifierFlag::shift;
  struct Case {
    std::uint16_t key;
    std::uint64_t flags;
    const char* text;
  };
  // The first key comes straight after the keyboard's keymap, which must not cost it.
  const Case cases[] = {
      {4, shift, "utf8: 'H'"},
      {34, 0, "utf8: 'i'"},
      {18, shift, "utf8: '!'"},
      {0, modifierFlag::capsLock, "utf8: 'A'"},
      {18, modifierFlag::capsLock, "utf8: '1'"},  // Caps Lock does not shift digits
      {44, shift, "utf8: '?'"},
      {50, 0, "utf8: '`'"},
      {49, 0, "utf8: ' '"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "key " << c.key << " flags 0x" << std::hex << c.flags);
    events_->pressKey(c.key, true, false, c.flags);
    events_->pressKey(c.key, false, false, c.flags);
    EXPECT_TRUE(seen(c.text));
  }
  // Control and Command come as modifiers around the key only (Control 0x4, Super 0x40).
  events_->pressKey(8, true, false, modifierFlag::control | modifierFlag::command);
  EXPECT_TRUE(seen("depressed: 00000044"));
  EXPECT_TRUE(seen("sym: c"));
  EXPECT_TRUE(seen("depressed: 00000000"));
  events_->pressKey(8, false, false, 0);
  EXPECT_TRUE(seen("key: 54; state: 0 (released)"));
}

TEST_F(WlrootsInputEventsTest, HeldKeysAndButtonsAreLetGo) {
  // By the injector's releaseAll, through the platform's events.
  FakePlatform fake;
  FakeDisplay display;
  display.id = 1;
  display.bounds = Rect{{0, 0}, {outputWidth, outputHeight}};
  fake.displays->add(display);
  Platform platform = fake.platform();
  platform.inputEvents = std::shared_ptr<InputEvents>(events_, [](InputEvents*) {});
  PlatformInputInjector injector(platform, SystemClock::shared());
  using Action = RemoteInput::Action;
  injector.handle({Action::keyDown, 0, 0, 0, 0, 0});
  EXPECT_TRUE(seen("key: 38; state: 1 (pressed)"));
  injector.handle({Action::down, 0.5, 0.5, 0, 0, 0});
  EXPECT_TRUE(seen("button: 272 (left), state: 1 (pressed)"));
  injector.handle({Action::releaseAll, 0, 0, 0, 0, 0});
  EXPECT_TRUE(seen("key: 38; state: 0 (released)"));
  EXPECT_TRUE(seen("button: 272 (left), state: 0 (released)"));

  // By the end of other events, a modifier key and a button still held. Their keyboard is new:
  // its keymap must not cost the first key.
  auto other = open();
  ASSERT_TRUE(other);
  other->pressKey(56, true, false, modifierFlag::shift);
  EXPECT_TRUE(seen("key: 50; state: 1 (pressed)"));
  other->pressButton(PointerButton::right, true, 10, 10, 1, 0);
  EXPECT_TRUE(seen("button: 273 (right), state: 1 (pressed)"));
  other.reset();
  EXPECT_TRUE(seen("button: 273 (right), state: 0 (released)"));
  EXPECT_TRUE(seen("key: 50; state: 0 (released)"));
}

TEST(WlrootsInputEventsLost, EventsAfterTheCompositorIsGoneAreDropped) {
  SwayDesktop doomed(640, 480);
  auto connected = WaylandConnection::open(doomed.socketPath());
  auto& connection = std::get<std::unique_ptr<WaylandConnection>>(connected);
  const std::uint32_t output = connection->outputs().at(0)->id;
  auto opened = WlrootsInputEvents::open(std::move(connection), output, Rect{{0, 0}, {640, 480}});
  auto& events = std::get<std::unique_ptr<WlrootsInputEvents>>(opened);
  events->pressKey(0, true, false, modifierFlag::shift);
  events->pressButton(PointerButton::left, true, 10, 10, 1, 0);
  doomed.kill();
  events->pressKey(0, false, false, 0);
  events->pressKey(11, true, false, modifierFlag::shift | modifierFlag::command);
  events->pressButton(PointerButton::right, true, 10, 10, 1, modifierFlag::control);
  events->scroll(120, -120, modifierFlag::option);
  events->movePointer(20, 20, std::nullopt, 0);
  events.reset();  // lets go of what is held on a connection that is gone
}

}  // namespace
}  // namespace orvel
