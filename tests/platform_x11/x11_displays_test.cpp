// Before any X11 header, which defines None and Bool as macros.
#include <gtest/gtest.h>

#include "platform/x11/x11_displays.hpp"

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

#include <algorithm>
#include <cmath>

#include "platform/x11/randr_layout.hpp"
#include "platform/x11/randr_transaction.hpp"
#include "platform/x11/x11_connection.hpp"
#include "platform/x11/x11_platform.hpp"
#include "platform/x11/x11_power.hpp"
#include "tests/platform_x11/x11_test_desktop.hpp"
#include "tests/support/xvfb.hpp"

namespace orvel {
namespace {

using testing::Xvfb;

class X11DisplaysTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new Xvfb("4096x3072x24"); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    x_ = XOpenDisplay(server_->name().c_str());
    ASSERT_NE(x_, nullptr);
    auto opened = X11Connection::open(server_->name());
    displays_ =
        std::make_shared<X11Displays>(std::move(std::get<std::unique_ptr<X11Connection>>(opened)));
    main_ = displays_->mainDisplay();
    ASSERT_NE(main_, 0u);
    original_ = displays_->currentMode(main_).value().ioDisplayModeID;
  }
  void TearDown() override {
    displays_->setMode(main_, original_);
    XCloseDisplay(x_);
  }

  // Adds a mode with the given timings to the display, as a user would with xrandr.
  std::int32_t addMode(unsigned width, unsigned height, unsigned long dotClock, unsigned hTotal,
                       unsigned vTotal) {
    std::string name = std::to_string(width) + "x" + std::to_string(height) + "_test";
    XRRModeInfo info{};
    info.width = width;
    info.height = height;
    info.dotClock = dotClock;
    info.hTotal = hTotal;
    info.vTotal = vTotal;
    info.name = name.data();
    info.nameLength = static_cast<unsigned>(name.size());
    const RRMode mode = XRRCreateMode(x_, DefaultRootWindow(x_), &info);
    XRRAddOutputMode(x_, main_, mode);
    XSync(x_, False);
    return static_cast<std::int32_t>(mode);
  }

  PixelSize screenSize() { return testing::rootSize(x_); }

  static Xvfb* server_;
  Display* x_ = nullptr;
  std::shared_ptr<X11Displays> displays_;
  DisplayId main_ = 0;
  std::int32_t original_ = 0;
};

Xvfb* X11DisplaysTest::server_ = nullptr;

TEST_F(X11DisplaysTest, ListsTheScreenWithItsModes) {
  EXPECT_EQ(displays_->onlineDisplays(), std::vector<DisplayId>{main_});
  EXPECT_EQ(displays_->activeDisplays(), std::vector<DisplayId>{main_});
  EXPECT_EQ(displays_->name(main_), "screen");
  EXPECT_EQ(displays_->bounds(main_), (Rect{0, 0, 4096, 3072}));
  EXPECT_EQ(displays_->pixelSize(main_), (PixelSize{4096, 3072}));
  EXPECT_EQ(displays_->mirrorOf(main_), 0u);
  EXPECT_FALSE(displays_->isAsleep(main_));
  const auto current = displays_->currentMode(main_).value();
  EXPECT_EQ(current.width, 4096);
  EXPECT_EQ(current.pixelHeight, 3072);
  const auto modes = displays_->allModes(main_);
  EXPECT_NE(std::find(modes.begin(), modes.end(), current), modes.end());
  const long rate = std::lround(current.refreshRate);
  EXPECT_EQ(displays_->maximumFramesPerSecond(main_), rate > 0 ? rate : 60);
  // An id that is no display answers nothing.
  EXPECT_EQ(displays_->bounds(main_ + 1000), std::nullopt);
  EXPECT_TRUE(displays_->allModes(main_ + 1000).empty());
  EXPECT_EQ(displays_->maximumFramesPerSecond(main_ + 1000), 0);
}

TEST_F(X11DisplaysTest, SwitchesToAnAddedModeAndBack) {
  const auto mode = addMode(1920, 1080, 148'500'000, 2200, 1125);
  const auto modes = displays_->allModes(main_);
  const auto added = std::find_if(modes.begin(), modes.end(),
                                  [&](const DisplayMode& m) { return m.ioDisplayModeID == mode; });
  ASSERT_NE(added, modes.end());
  EXPECT_EQ(added->width, 1920);
  EXPECT_DOUBLE_EQ(added->refreshRate, 60.0);

  EXPECT_EQ(displays_->setMode(main_, mode), 0);
  EXPECT_EQ(displays_->bounds(main_), (Rect{0, 0, 1920, 1080}));
  EXPECT_EQ(screenSize(), (PixelSize{1920, 1080}));
  EXPECT_EQ(displays_->maximumFramesPerSecond(main_), 60);

  EXPECT_EQ(displays_->setMode(main_, original_), 0);
  EXPECT_EQ(displays_->bounds(main_), (Rect{0, 0, 4096, 3072}));
  EXPECT_EQ(screenSize(), (PixelSize{4096, 3072}));
}

TEST_F(X11DisplaysTest, ConfigurationAppliesOnCommitOnly) {
  const auto mode = addMode(1280, 720, 74'250'000, 1650, 750);
  std::int32_t status = -1;
  auto cancelled = displays_->beginConfiguration(status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(cancelled->setMode(main_, mode), 0);
  EXPECT_EQ(displays_->bounds(main_)->size.width, 4096);
  cancelled->cancel();
  EXPECT_NE(cancelled->commit(), 0);
  EXPECT_EQ(displays_->bounds(main_)->size.width, 4096);

  auto committed = displays_->beginConfiguration(status);
  EXPECT_EQ(committed->setMode(main_, mode), 0);
  EXPECT_EQ(committed->setOrigin(main_, 0, 0), 0);
  EXPECT_EQ(committed->commit(), 0);
  EXPECT_EQ(displays_->bounds(main_), (Rect{0, 0, 1280, 720}));
}

TEST_F(X11DisplaysTest, RefusedChangesLeaveTheLayoutAsItWas) {
  // Larger than the largest screen the server allows.
  const auto tooLarge = addMode(5000, 4000, 300'000'000, 5200, 4100);
  EXPECT_NE(displays_->setMode(main_, tooLarge), 0);
  EXPECT_EQ(displays_->currentMode(main_)->ioDisplayModeID, original_);
  EXPECT_EQ(screenSize(), (PixelSize{4096, 3072}));

  EXPECT_EQ(displays_->setMode(main_, 0x7ffffff), Displays::illegalArgument);
  EXPECT_EQ(displays_->setMode(main_ + 1000, original_), Displays::illegalArgument);
  std::int32_t status = -1;
  auto configuration = displays_->beginConfiguration(status);
  EXPECT_EQ(configuration->setOrigin(main_ + 1000, 0, 0), Displays::illegalArgument);
  EXPECT_EQ(configuration->setMirror(main_, main_), Displays::illegalArgument);
}

// What the server shows, read on the test's own connection.
struct Shown {
  PixelSize screen;
  std::vector<std::tuple<RRCrtc, int, int, RRMode, Rotation, std::vector<RROutput>>> crtcs;
  std::vector<std::tuple<Atom, int, int, unsigned, unsigned, bool>> monitors;
  RROutput primary = 0;
  friend bool operator==(const Shown&, const Shown&) = default;
};

Shown shown(Display* x) {
  const auto layout = RandrLayout::read(x, DefaultRootWindow(x)).value();
  Shown result{testing::rootSize(x), {}, {}, layout.primary};
  for (const auto& c : layout.crtcs) {
    result.crtcs.emplace_back(c.id, c.x, c.y, c.mode, c.rotation, c.outputs);
  }
  for (const auto& m : layout.monitors) {
    result.monitors.emplace_back(m.name, m.x, m.y, m.width, m.height, m.primary);
  }
  return result;
}

std::ostream& operator<<(std::ostream& out, const Shown& s) {
  out << s.screen.width << "x" << s.screen.height;
  for (const auto& [id, x, y, mode, rotation, outputs] : s.crtcs) {
    out << " crtc " << id << " mode " << mode << " at " << x << "," << y;
  }
  for (const auto& [name, x, y, width, height, primary] : s.monitors) {
    out << " monitor " << name << " " << width << "x" << height << "+" << x << "+" << y;
  }
  return out << " primary " << s.primary;
}

// A monitor no output drives, declared as a user would with xrandr --setmonitor.
void setMonitor(Display* x, Atom name, int left, int top, int width, int height) {
  XRRMonitorInfo* monitor = XRRAllocateMonitor(x, 0);
  monitor->name = name;
  monitor->primary = False;
  monitor->x = left;
  monitor->y = top;
  monitor->width = width;
  monitor->height = height;
  monitor->mwidth = width / 4;
  monitor->mheight = height / 4;
  XRRSetMonitor(x, DefaultRootWindow(x), monitor);
  XRRFreeMonitors(monitor);
  XSync(x, False);
}

TEST_F(X11DisplaysTest, ARefusedStepIsUndoneFromWhereverTheServerGot) {
  // The display gets a smaller mode, so the screen shrinks under it, and a monitor moves.
  const auto smaller = addMode(1600, 900, 108'000'000, 1800, 1000);
  const Atom name = XInternAtom(x_, "ORVEL-UNDO", False);
  setMonitor(x_, name, 2000, 0, 1366, 1024);
  const DisplayId monitor = RandrMonitor::idOf(name);
  const Shown original = shown(x_);
  const std::map<DisplayId, X11Displays::Change> change = {
      {main_, {std::nullopt, smaller, std::nullopt}},
      {monitor, {std::pair{1600, 0}, std::nullopt, std::nullopt}},
  };
  // Puts the server back by hand when an undo did not.
  auto putBack = [&] {
    const auto [id, left, top, mode, rotation, outputs] = original.crtcs.front();
    auto wanted = outputs;
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x_, DefaultRootWindow(x_));
    XRRSetCrtcConfig(x_, resources, id, CurrentTime, 0, 0, None, RR_Rotate_0, nullptr, 0);
    XRRSetScreenSize(x_, DefaultRootWindow(x_), original.screen.width, original.screen.height,
                     original.screen.width / 4, original.screen.height / 4);
    XRRSetCrtcConfig(x_, resources, id, CurrentTime, left, top, mode, rotation, wanted.data(),
                     static_cast<int>(wanted.size()));
    XRRFreeScreenResources(resources);
    setMonitor(x_, name, 2000, 0, 1366, 1024);
  };

  for (const auto refused : {RandrStep::darken, RandrStep::resize, RandrStep::place,
                             RandrStep::monitors, RandrStep::check}) {
    SCOPED_TRACE("refused step " + std::to_string(static_cast<int>(refused)));
    displays_->setStepHook([&](RandrStep step) { return step != refused; });
    EXPECT_EQ(displays_->apply(change), X11Displays::failure);
    const Shown after = shown(x_);
    EXPECT_EQ(after, original);
    if (after != original) putBack();
  }
  // The same change goes through when nothing refuses it.
  displays_->setStepHook({});
  EXPECT_EQ(displays_->apply(change), 0);
  EXPECT_EQ(screenSize(), (PixelSize{2966, 1024}));
  EXPECT_EQ(displays_->bounds(main_), (Rect{0, 0, 1600, 900}));
  EXPECT_EQ(displays_->bounds(monitor), (Rect{1600, 0, 1366, 1024}));
  XRRDeleteMonitor(x_, DefaultRootWindow(x_), name);
  XSync(x_, False);
}

TEST_F(X11DisplaysTest, ListsMappedWindowsFrontToBack) {
  auto makeWindow = [&](int x, int y, const std::string& title, const std::string& owner,
                        long pid) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    const Window w = XCreateWindow(x_, DefaultRootWindow(x_), x, y, 300, 200, 0, CopyFromParent,
                                   InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XChangeProperty(x_, w, XInternAtom(x_, "_NET_WM_NAME", False),
                    XInternAtom(x_, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
    std::string classHint = owner + '\0' + owner + '\0';
    XChangeProperty(x_, w, XA_WM_CLASS, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(classHint.data()),
                    static_cast<int>(classHint.size()));
    XChangeProperty(x_, w, XInternAtom(x_, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XMapWindow(x_, w);
    return w;
  };
  const Window back = makeWindow(10, 20, "Back ü", "Editor", 4242);
  const Window front = makeWindow(50, 60, "Front", "Terminal", 4343);
  const Window hidden = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 10, 10, 0, 0, 0);
  XSync(x_, False);

  const auto windows = displays_->onScreenWindows();
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0].number, static_cast<std::int64_t>(front));
  EXPECT_EQ(windows[0].title, "Front");
  EXPECT_EQ(windows[0].ownerName, "Terminal");
  EXPECT_EQ(windows[0].ownerProcess, 4343);
  EXPECT_EQ(windows[0].bounds, (Rect{50, 60, 300, 200}));
  EXPECT_EQ(windows[1].number, static_cast<std::int64_t>(back));
  EXPECT_EQ(windows[1].title, "Back ü");
  EXPECT_EQ(windows[1].layer, 0);
  for (const Window w : {back, front, hidden}) XDestroyWindow(x_, w);
  XSync(x_, False);
}

TEST_F(X11DisplaysTest, PlatformBundle) {
  EXPECT_EQ(std::get<std::string>(makeX11Platform(":4097")).rfind("Cannot open X display :4097", 0),
            0u);
  auto made = makeX11Platform(server_->name());
  ASSERT_TRUE(std::holds_alternative<Platform>(made));
  auto& platform = std::get<Platform>(made);
  EXPECT_TRUE(platform.permissions->screenRecording());
  EXPECT_TRUE(platform.permissions->accessibility(false));
  EXPECT_EQ(platform.displays->mainDisplay(), main_);
}

TEST_F(X11DisplaysTest, PowerActivityHoldsOffDisplayPowerSaving) {
  int event = 0;
  int error = 0;
  if (!DPMSQueryExtension(x_, &event, &error) || !DPMSCapable(x_)) {
    GTEST_SKIP() << "this Xvfb has no DPMS extension, so display power saving cannot be checked";
  }
  auto platform = std::get<Platform>(makeX11Platform(server_->name()));
  DPMSEnable(x_);
  auto dpmsEnabled = [&] {
    CARD16 level = 0;
    BOOL enabled = False;
    DPMSInfo(x_, &level, &enabled);
    return enabled == True;
  };
  {
    auto first = platform.power->beginActivity("streaming");
    auto second = platform.power->beginActivity("file transfer");
    EXPECT_FALSE(dpmsEnabled());
    first.reset();
    EXPECT_FALSE(dpmsEnabled());
  }
  EXPECT_TRUE(dpmsEnabled());
}

TEST_F(X11DisplaysTest, PowerActivityHoldsOffTheScreenSaver) {
  int event = 0;
  int error = 0;
  ASSERT_TRUE(XScreenSaverQueryExtension(x_, &event, &error));
  auto platform = std::get<Platform>(makeX11Platform(server_->name()));
  std::unique_ptr<XScreenSaverInfo, decltype(&XFree)> info(XScreenSaverAllocInfo(), XFree);
  auto query = [&] { XScreenSaverQueryInfo(x_, DefaultRootWindow(x_), info.get()); };
  // The saver's shortest time-out; it comes on once the server has been idle that long.
  XSetScreenSaver(x_, 1, 0, DontPreferBlanking, AllowExposures);
  XForceScreenSaver(x_, ScreenSaverReset);
  XSync(x_, False);
  auto idleFor = [&](unsigned long ms) {
    return testing::waitUntil(query,
                              [&] { return info->state == ScreenSaverOn || info->idle >= ms; });
  };
  {
    auto first = platform.power->beginActivity("streaming");
    auto second = platform.power->beginActivity("file transfer");
    ASSERT_TRUE(idleFor(1300));
    EXPECT_EQ(info->state, ScreenSaverOff);
    // Still held by the second activity: idle time keeps growing and the saver stays off.
    first.reset();
    ASSERT_TRUE(idleFor(info->idle + 1300));
    EXPECT_EQ(info->state, ScreenSaverOff);
  }
  EXPECT_TRUE(testing::waitUntil(query, [&] { return info->state == ScreenSaverOn; }));
  XSetScreenSaver(x_, 0, 0, DefaultBlanking, DefaultExposures);
  XForceScreenSaver(x_, ScreenSaverReset);
  XSync(x_, False);
}

}  // namespace
}  // namespace orvel
