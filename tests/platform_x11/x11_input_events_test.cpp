// gtest before any X11 header, which defines None as a macro.
#include <gtest/gtest.h>

#include "platform/x11/x11_input_events.hpp"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <spawn.h>
#include <sys/wait.h>

#include <deque>

#include "core/input/wheel_clicks.hpp"
#include "host/input/platform_input_injector.hpp"
#include "platform/x11/x11_platform.hpp"
#include "tests/platform_x11/x11_test_desktop.hpp"
#include "tests/support/xvfb.hpp"

namespace orvel {
namespace {

using testing::waitUntil;
using testing::Xvfb;

// A focused window covering the screen that keeps every key and button event it is sent.
class Watcher {
 public:
  explicit Watcher(const std::string& display) : x_(XOpenDisplay(display.c_str())) {
    if (!x_) throw std::runtime_error("cannot open " + display);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask =
        KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
    window_ =
        XCreateWindow(x_, DefaultRootWindow(x_), 0, 0, 1024, 768, 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
    XMapWindow(x_, window_);
    XEvent event;
    do {
      XWindowEvent(x_, window_, StructureNotifyMask, &event);
    } while (event.type != MapNotify);
    XSetInputFocus(x_, window_, RevertToParent, CurrentTime);
    XSync(x_, False);
  }
  ~Watcher() { XCloseDisplay(x_); }
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  // The next event of type, skipping others; fails the test when none comes.
  std::optional<XEvent> next(int type) {
    std::optional<XEvent> found;
    waitUntil([&] { read(); },
              [&] {
                while (!found && !events_.empty()) {
                  if (events_.front().type == type) found = events_.front();
                  events_.pop_front();
                }
                return found.has_value();
              });
    return found;
  }
  // The keysym and text a client would read from a key press.
  static KeySym keysymOf(XEvent& event) {
    char text[8];
    KeySym keysym = NoSymbol;
    XLookupString(&event.xkey, text, sizeof text, &keysym, nullptr);
    return keysym;
  }
  void forget() {
    read();
    events_.clear();
  }

 private:
  void read() {
    while (XPending(x_) > 0) {
      XEvent event;
      XNextEvent(x_, &event);
      if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
      events_.push_back(event);
    }
  }

  Display* x_;
  Window window_ = 0;
  std::deque<XEvent> events_;
};

// Nothing pressed on the server: no key in the keymap, no button or modifier in the mask.
bool nothingPressed(Display* display) {
  char keys[32];
  XQueryKeymap(display, keys);
  Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rx, &ry, &wx, &wy, &mask);
  return std::all_of(keys, keys + 32, [](char k) { return k == 0; }) &&
         (mask & ~(LockMask | Mod2Mask)) == 0;
}

class X11InputEventsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new Xvfb("1280x1024x24"); }
  static void TearDownTestSuite() { delete std::exchange(server_, nullptr); }

  void SetUp() override {
    auto opened = X11Connection::open(server_->name());
    events_ = std::make_unique<X11InputEvents>(
        std::move(std::get<std::unique_ptr<X11Connection>>(opened)));
    probe_ = XOpenDisplay(server_->name().c_str());
    setLayout("us");
  }
  void TearDown() override { XCloseDisplay(probe_); }

  void setLayout(const std::string& layout) {
    std::vector<std::string> args = {"setxkbmap", "-display", server_->name(), layout};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawnp(&pid, "setxkbmap", nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "setxkbmap " << layout;
  }
  // Types the Mac key with flags; the keysym the watcher reads from the first press that is not
  // a modifier's.
  KeySym type(Watcher& watcher, std::uint16_t key, std::uint64_t flags) {
    events_->pressKey(key, true, false, flags);
    events_->pressKey(key, false, false, flags);
    return nextKey(watcher);
  }
  static KeySym nextKey(Watcher& watcher) {
    for (auto press = watcher.next(KeyPress); press; press = watcher.next(KeyPress)) {
      const KeySym keysym = Watcher::keysymOf(*press);
      if (!IsModifierKey(keysym)) return keysym;
    }
    return NoSymbol;
  }

  static Xvfb* server_;
  std::unique_ptr<X11InputEvents> events_;
  Display* probe_ = nullptr;
};

Xvfb* X11InputEventsTest::server_ = nullptr;

TEST_F(X11InputEventsTest, PointerLandsOnTheRoundedPoint) {
  struct Case {
    double x, y;
    int expectedX, expectedY;
  };
  const Case cases[] = {{0, 0, 0, 0}, {1279, 1023, 1279, 1023}, {99.6, 10.4, 100, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << ',' << c.y);
    events_->movePointer(c.x, c.y, std::nullopt, 0);
    int x = -1, y = -1;
    EXPECT_TRUE(waitUntil(
        [&] {
          Window root = 0, child = 0;
          int wx = 0, wy = 0;
          unsigned mask = 0;
          XQueryPointer(probe_, DefaultRootWindow(probe_), &root, &child, &x, &y, &wx, &wy, &mask);
        },
        [&] { return x == c.expectedX && y == c.expectedY; }));
  }
}

TEST_F(X11InputEventsTest, KeysArriveAsTheirUsMeaningOnAnyLayout) {
  constexpr std::uint64_t shift = modifierFlag::shift;
  struct Case {
    const char* layout;
    std::uint16_t key;
    std::uint64_t flags;
    KeySym expected;
  };
  const Case cases[] = {
      {"us", 0, 0, XK_a},
      {"us", 0, shift, XK_A},
      {"us", 0, modifierFlag::capsLock, XK_A},
      {"us", 18, shift, XK_exclam},
      {"us", 44, shift, XK_question},
      {"us", 36, 0, XK_Return},
      {"us", 10, 0, XK_section},  // no US key makes it: a spare keycode does
      {"us", 10, shift, XK_plusminus},
      {"de", 16, 0, XK_y},
      {"de", 6, 0, XK_z},
      {"de", 16, shift, XK_Y},
      {"de", 19, shift, XK_at},          // AltGr+Q there
      {"de", 42, 0, XK_backslash},       // AltGr+ß
      {"de", 41, 0, XK_semicolon},       // Shift+comma
      {"de", 50, shift, XK_asciitilde},  // AltGr on another key
  };
  std::string layout = "us";
  Watcher watcher(server_->name());
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.layout << " key " << c.key << " flags 0x" << std::hex << c.flags);
    if (layout != c.layout) {
      setLayout(c.layout);
      layout = c.layout;
    }
    watcher.forget();
    const KeySym got = type(watcher, c.key, c.flags);
    EXPECT_EQ(got, c.expected) << XKeysymToString(got);
    EXPECT_TRUE(waitUntil([] {}, [&] { return nothingPressed(probe_); }));
  }
}

// Whether any keycode of the server's current mapping gives keysym.
bool mapped(Display* display, KeySym keysym) {
  int min = 0, max = 0, per = 0;
  XDisplayKeycodes(display, &min, &max);
  KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(min), max - min + 1, &per);
  const bool found =
      std::find(map, map + (max - min + 1) * per, keysym) != map + (max - min + 1) * per;
  XFree(map);
  return found;
}

TEST_F(X11InputEventsTest, TheSpareKeycodeIsPutBackByTheNextKeyAndAtTheEnd) {
  Watcher watcher(server_->name());
  EXPECT_EQ(type(watcher, 10, 0), XK_section);
  EXPECT_TRUE(mapped(probe_, XK_section));
  EXPECT_EQ(type(watcher, 0, 0), XK_a);
  EXPECT_FALSE(mapped(probe_, XK_section));
  EXPECT_EQ(type(watcher, 10, 0), XK_section);
  events_.reset();
  EXPECT_FALSE(mapped(probe_, XK_section));
}

TEST_F(X11InputEventsTest, ModifierFlagsHoldAroundTheEventOnly) {
  Watcher watcher(server_->name());
  events_->pressKey(8, true, false, modifierFlag::control | modifierFlag::command);
  auto press = watcher.next(KeyPress);
  while (press && IsModifierKey(Watcher::keysymOf(*press))) press = watcher.next(KeyPress);
  ASSERT_TRUE(press);
  EXPECT_EQ(Watcher::keysymOf(*press), XK_c);
  EXPECT_EQ(press->xkey.state & (ControlMask | Mod4Mask | ShiftMask), ControlMask | Mod4Mask);
  events_->pressKey(8, false, false, 0);
  EXPECT_TRUE(waitUntil([] {}, [&] { return nothingPressed(probe_); }));
}

TEST_F(X11InputEventsTest, QuickClicksArriveWithinADoubleClickTime) {
  Watcher watcher(server_->name());
  for (const std::int64_t click : {1, 2}) {
    events_->pressButton(PointerButton::left, true, 300, 200, click, 0);
    events_->pressButton(PointerButton::left, false, 300, 200, click, 0);
  }
  const auto first = watcher.next(ButtonPress);
  const auto second = watcher.next(ButtonPress);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->xbutton.button, 1u);
  EXPECT_EQ(second->xbutton.x_root, 300);
  EXPECT_EQ(second->xbutton.y_root, 200);
  // 200 ms is the shortest multi-click time in common use (Xt's default).
  EXPECT_LT(second->xbutton.time - first->xbutton.time, 200u);
}

TEST_F(X11InputEventsTest, ScrollPixelsBecomeWheelClicksKeepingTheRemainder) {
  struct Step {
    std::int32_t pixels;
    std::int64_t clicks;
  };
  const Step steps[] = {{100, 2}, {19, 0}, {1, 1}, {-39, 0}, {-1, -1}, {39, 0}, {-80, -2}};
  WheelClicks wheel;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.pixels);
    EXPECT_EQ(wheel.add(s.pixels), s.clicks);
  }

  Watcher watcher(server_->name());
  events_->movePointer(50, 50, std::nullopt, 0);
  events_->scroll(-50, 0, 0);
  events_->scroll(-30, 0, 0);
  events_->scroll(0, 45, 0);
  for (const unsigned expected : {5u, 5u, 6u}) {
    auto press = watcher.next(ButtonPress);
    ASSERT_TRUE(press);
    EXPECT_EQ(press->xbutton.button, expected);
  }
}

TEST_F(X11InputEventsTest, ReleaseAllOfTheInjectorLeavesNothingPressed) {
  setLayout("de");
  auto made = makeX11Platform(server_->name());
  auto& platform = std::get<Platform>(made);
  PlatformInputInjector injector(platform, SystemClock::shared());
  using Action = RemoteInput::Action;
  const RemoteInput presses[] = {
      {Action::keyDown, 0, 0, 0, 56, modifierFlag::shift},
      {Action::keyDown, 0, 0, 0, 0, modifierFlag::shift},
      {Action::keyDown, 0, 0, 0, 19, modifierFlag::shift},
      {Action::keyDown, 0, 0, 0, 10, 0},
      {Action::down, 0.5, 0.5, 0, 0, 0},
      {Action::down, 0.5, 0.5, 1, 0, 0},
  };
  for (const auto& p : presses) injector.handle(p);
  EXPECT_TRUE(waitUntil([] {}, [&] { return !nothingPressed(probe_); }));
  injector.handle({Action::releaseAll, 0, 0, 0, 0, 0});
  EXPECT_TRUE(waitUntil([] {}, [&] { return nothingPressed(probe_); }));
}

TEST_F(X11InputEventsTest, EventsAfterTheServerIsGoneAreDropped) {
  Xvfb doomed("640x480x24");
  const auto connect = [&] {
    auto opened = X11Connection::open(doomed.name());
    return std::make_unique<X11InputEvents>(
        std::move(std::get<std::unique_ptr<X11Connection>>(opened)));
  };
  // One has read the keyboard mapping before the server went, one never has.
  auto typed = connect();
  auto fresh = connect();
  typed->pressKey(0, true, false, modifierFlag::shift);
  typed->pressKey(10, true, false, 0);  // on the spare keycode
  doomed.kill();
  for (auto* events : {typed.get(), fresh.get()}) {
    events->pressKey(0, false, false, 0);
    events->pressKey(10, false, false, 0);
    events->pressKey(11, true, false, modifierFlag::shift | modifierFlag::command);
    events->pressKey(56, true, false, 0);
    events->pressButton(PointerButton::left, true, 10, 10, 1, modifierFlag::control);
    events->scroll(120, -120, modifierFlag::option);
    events->movePointer(20, 20, std::nullopt, 0);
  }
  typed.reset();
  fresh.reset();
}

}  // namespace
}  // namespace orvel
