// Before any X11 header, which defines None and Bool as macros.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>

#include "core/runtime/manual_executor.hpp"
#include "host/displays/platform_desktop_arrangement_lease.hpp"
#include "host/displays/platform_display_mode_lease.hpp"
#include "host/displays/platform_monitor_mirror_lease.hpp"
#include "platform/fake/fake_services.hpp"
#include "platform/linux/json_settings_store.hpp"
#include "platform/x11/x11_capture_stream.hpp"
#include "platform/x11/x11_connection.hpp"
#include "platform/x11/x11_displays.hpp"
#include "platform/x11/x11_screen_capture.hpp"
#include "platform/x11/x11_virtual_displays.hpp"
#include "tests/platform_x11/x11_test_desktop.hpp"
#include "tests/support/temporary_folder.hpp"
#include "tests/support/xvfb.hpp"

namespace orvel {
namespace {

using testing::expectedYuv;
using testing::Painter;
using testing::sample;
using testing::waitUntil;
using testing::Xvfb;

std::unique_ptr<X11Connection> connect(const std::string& name) {
  return std::move(std::get<std::unique_ptr<X11Connection>>(X11Connection::open(name)));
}

// A private Xvfb, large so that the screen can grow, showing 1920 × 1080 on its one output,
// with 4:3 modes to switch to.
class X11DisplayLeasesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new Xvfb("4096x3072x24");
    Display* x = XOpenDisplay(server_->name().c_str());
    auto displays = std::make_shared<X11Displays>(connect(server_->name()));
    main_ = displays->mainDisplay();
    for (const auto& [width, height] : {std::pair{1920u, 1080u}, {1600u, 1200u}, {1024u, 768u}}) {
      const RRMode mode = testing::addMode(x, main_, width, height);
      if (width == 1920) desktopMode_ = static_cast<std::int32_t>(mode);
    }
    XCloseDisplay(x);
    ASSERT_EQ(displays->setMode(main_, desktopMode_), 0);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    displays_ = std::make_shared<X11Displays>(connect(server_->name()));
    ASSERT_EQ(displays_->bounds(main_), (Rect{0, 0, 1920, 1080}));
  }
  void TearDown() override { displays_->setMode(main_, desktopMode_); }

  PixelSize screenSize() { return testing::rootSize(connect(server_->name())->display()); }
  // Logical monitors and whether the crash record exists, as any client sees them.
  std::pair<int, bool> monitorsAndRecord() {
    auto connection = connect(server_->name());
    int count = 0;
    XRRMonitorInfo* monitors =
        XRRGetMonitors(connection->display(), connection->root(), False, &count);
    if (monitors) XRRFreeMonitors(monitors);
    const Atom property =
        XInternAtom(connection->display(), X11VirtualDisplays::recordProperty, False);
    int properties = 0;
    Atom* names = XListProperties(connection->display(), connection->root(), &properties);
    const bool recorded =
        names && std::find(names, names + properties, property) != names + properties;
    if (names) XFree(names);
    return {count, recorded};
  }

  static Xvfb* server_;
  static DisplayId main_;
  static std::int32_t desktopMode_;
  std::shared_ptr<X11Displays> displays_;
};

Xvfb* X11DisplayLeasesTest::server_ = nullptr;
DisplayId X11DisplayLeasesTest::main_ = 0;
std::int32_t X11DisplayLeasesTest::desktopMode_ = 0;

TEST_F(X11DisplayLeasesTest, ModeLeaseSwitchesToTheClientsShapeAndBack) {
  auto settings = std::make_shared<FakeSettingsStore>();
  PlatformDisplayModeLease lease(displays_, settings);
  EXPECT_EQ(lease.apply(main_, 2732, 2048), "Matched supported desktop mode 1600 × 1200");
  EXPECT_EQ(displays_->bounds(main_), (Rect{0, 0, 1600, 1200}));
  EXPECT_EQ(screenSize(), (PixelSize{1600, 1200}));
  EXPECT_EQ(settings->raw(PlatformDisplayModeLease::modeKey), Json(desktopMode_));
  lease.restore();
  EXPECT_EQ(displays_->bounds(main_), (Rect{0, 0, 1920, 1080}));
  EXPECT_EQ(screenSize(), (PixelSize{1920, 1080}));
  EXPECT_TRUE(settings->raw(PlatformDisplayModeLease::modeKey).is_null());
}

TEST_F(X11DisplayLeasesTest, VirtualDisplayIsListedCapturedAndRemovedAgain) {
  auto virtualDisplays = std::make_shared<X11VirtualDisplays>(connect(server_->name()));
  auto made = virtualDisplays->create(1366, 1024);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<VirtualDisplayLease>>(made))
      << std::get<std::string>(made);
  auto lease = std::move(std::get<std::unique_ptr<VirtualDisplayLease>>(made));
  const DisplayId id = lease->displayID();
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, main_);
  EXPECT_EQ(screenSize(), (PixelSize{1920 + 1366, 1080}));
  EXPECT_EQ(displays_->onlineDisplays(), (std::vector<DisplayId>{main_, id}));
  EXPECT_EQ(displays_->bounds(id), (Rect{1920, 0, 1366, 1024}));
  EXPECT_EQ(displays_->mainDisplay(), main_);
  EXPECT_TRUE(displays_->name(id).starts_with(X11VirtualDisplays::namePrefix));

  // Its pixels are captured, and only its pixels.
  Painter painter(server_->name());
  painter.fill(0, 0, 1920, 1080, 0xffffff);
  painter.fill(1920, 0, 1366, 1024, 0x336699);
  painter.fill(1920, 0, 200, 200, 0xff0000);
  auto capture = std::make_shared<X11ScreenCapture>(connect(server_->name()), server_->name());
  const auto shareable = std::get<std::vector<CaptureDisplay>>(capture->shareableDisplays());
  ASSERT_EQ(shareable.size(), 2u);
  EXPECT_EQ(shareable[1].displayID, id);
  EXPECT_EQ(shareable[1].width, 1366);
  EXPECT_EQ(shareable[1].height, 1024);

  auto queue = std::make_shared<ManualExecutor>();
  std::mutex mutex;
  CapturedFrame last;
  CaptureStreamCallbacks callbacks;
  callbacks.onFrame = [&](CapturedFrame frame) {
    std::lock_guard lock(mutex);
    if (frame.buffer) last = std::move(frame);
  };
  auto stream = std::get<std::shared_ptr<CaptureStream>>(
      capture->makeStream(id, CaptureConfiguration{1366, 1024}, queue, callbacks));
  std::optional<std::string> startError = "not called";
  stream->start([&](std::optional<std::string> error) { startError = std::move(error); });
  ASSERT_EQ(startError, std::nullopt);
  ASSERT_TRUE(waitUntil([&] { queue->runUntilIdle(); },
                        [&] {
                          std::lock_guard lock(mutex);
                          return last.buffer != nullptr;
                        }));
  bool stopped = false;
  stream->stop([&] { stopped = true; });
  ASSERT_TRUE(waitUntil([&] { queue->runUntilIdle(); }, [&] { return stopped; }));
  {
    const auto& frame = *last.buffer;
    EXPECT_EQ(frame.width(), 1366);
    EXPECT_EQ(frame.height(), 1024);
    for (const auto& [x, y, rgb] :
         {std::tuple{100, 100, 0x00ff0000ul}, {683, 512, 0x336699ul}, {1300, 1000, 0x336699ul}}) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      const auto got = sample(frame, x, y);
      const auto want = expectedYuv(rgb);
      EXPECT_NEAR(got.y, want.y, 1);
      EXPECT_NEAR(got.u, want.u, 1);
      EXPECT_NEAR(got.v, want.v, 1);
    }
  }

  // A mode change of the output keeps the virtual display's part of the screen.
  const auto modes = displays_->allModes(main_);
  const auto small = std::find_if(modes.begin(), modes.end(),
                                  [](const DisplayMode& m) { return m.width == 1024; });
  ASSERT_NE(small, modes.end());
  ASSERT_EQ(displays_->setMode(main_, small->ioDisplayModeID), 0);
  EXPECT_EQ(screenSize(), (PixelSize{1920 + 1366, 1024}));
  EXPECT_EQ(displays_->bounds(id), (Rect{1920, 0, 1366, 1024}));
  ASSERT_EQ(displays_->setMode(main_, desktopMode_), 0);

  lease->invalidate();
  EXPECT_EQ(lease->displayID(), 0u);
  EXPECT_EQ(screenSize(), (PixelSize{1920, 1080}));
  EXPECT_EQ(displays_->onlineDisplays(), std::vector<DisplayId>{main_});
  EXPECT_EQ(monitorsAndRecord(), (std::pair{1, false}));
}

// What the host does when the client's shape fits no mode: a virtual display cannot mirror the
// desktop here (nothing drives it), so it is made the main display instead, and put back.
TEST_F(X11DisplayLeasesTest, VirtualDisplayBecomesMainByArrangementAndGoesBack) {
  auto virtualDisplays = std::make_shared<X11VirtualDisplays>(connect(server_->name()));
  auto made = virtualDisplays->create(1366, 1024);
  ASSERT_EQ(made.index(), 0u) << std::get<std::string>(made);
  auto lease = std::move(std::get<std::unique_ptr<VirtualDisplayLease>>(made));
  const DisplayId id = lease->displayID();
  auto primaryOutput = [&] {
    auto connection = connect(server_->name());
    return XRRGetOutputPrimary(connection->display(), connection->root());
  };
  const auto primaryBefore = primaryOutput();

  PlatformMonitorMirrorLease mirror(displays_, std::make_shared<FakeSettingsStore>());
  EXPECT_FALSE(mirror.apply(main_, id));
  EXPECT_FALSE(mirror.apply(id, main_));
  EXPECT_EQ(displays_->mirrorOf(id), 0u);
  EXPECT_EQ(displays_->bounds(main_), (Rect{0, 0, 1920, 1080}));

  PlatformDesktopArrangementLease arrangement(displays_);
  ASSERT_TRUE(arrangement.apply(id));
  EXPECT_EQ(displays_->mainDisplay(), id);
  EXPECT_EQ(displays_->bounds(id), (Rect{1920, 0, 1366, 1024}));
  EXPECT_EQ(displays_->bounds(main_), (Rect{0, 0, 1920, 1080}));
  EXPECT_EQ(screenSize(), (PixelSize{1920 + 1366, 1080}));
  EXPECT_EQ(primaryOutput(), primaryBefore);

  arrangement.restore();
  EXPECT_EQ(displays_->mainDisplay(), main_);
  EXPECT_EQ(primaryOutput(), primaryBefore);
  EXPECT_EQ(displays_->bounds(id), (Rect{1920, 0, 1366, 1024}));

  // Made main again and removed while main: nothing of it stays.
  ASSERT_TRUE(arrangement.apply(id));
  lease->invalidate();
  EXPECT_EQ(displays_->mainDisplay(), main_);
  EXPECT_EQ(primaryOutput(), primaryBefore);
  EXPECT_EQ(screenSize(), (PixelSize{1920, 1080}));
  EXPECT_EQ(monitorsAndRecord(), (std::pair{1, false}));
}

TEST_F(X11DisplayLeasesTest, VirtualDisplayCreationRefusalsLeaveTheScreenAlone) {
  auto virtualDisplays = std::make_shared<X11VirtualDisplays>(connect(server_->name()));
  struct Case {
    int width, height;
    const char* reason;
  } cases[] = {
      {1921, 1080, "Invalid bounded virtual display size"},
      {318, 240, "Invalid bounded virtual display size"},
      {3842, 2160, "Invalid bounded virtual display size"},
      // Within bounds, but the server's screen cannot grow by that much.
      {3840, 2160, "macOS refused the virtual display"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    auto made = virtualDisplays->create(c.width, c.height);
    ASSERT_TRUE(std::holds_alternative<std::string>(made));
    EXPECT_EQ(std::get<std::string>(made), c.reason);
    EXPECT_EQ(screenSize(), (PixelSize{1920, 1080}));
    EXPECT_EQ(monitorsAndRecord(), (std::pair{1, false}));
  }
}

TEST_F(X11DisplayLeasesTest, NextStartUndoesWhatAKilledHostLeft) {
  testing::TemporaryFolder folder;
  const auto settingsFile = folder.path() / "settings.json";
  int ready[2];
  int never[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(never), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The host: switches the mode, adds a virtual display, then is killed while holding both.
    ::close(ready[0]);
    ::close(never[1]);
    auto displays = std::make_shared<X11Displays>(connect(server_->name()));
    auto settings = std::make_shared<JsonSettingsStore>(settingsFile, std::make_shared<FakeLog>());
    PlatformDisplayModeLease modeLease(displays, settings);
    const bool switched =
        modeLease.apply(main_, 1024, 768) == "Matched supported desktop mode 1024 × 768";
    auto virtualDisplays = std::make_shared<X11VirtualDisplays>(connect(server_->name()));
    auto made = virtualDisplays->create(1366, 1024);
    const char state = switched && made.index() == 0 ? 'y' : 'n';
    [[maybe_unused]] auto written = ::write(ready[1], &state, 1);
    char ignored = 0;
    [[maybe_unused]] auto read = ::read(never[0], &ignored, 1);  // until killed
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(never[0]);
  pollfd p{ready[0], POLLIN, 0};
  char state = 0;
  const bool heard = ::poll(&p, 1, 20'000) == 1 && ::read(ready[0], &state, 1) == 1;
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ready[0]);
  ::close(never[1]);
  ASSERT_TRUE(heard);
  ASSERT_EQ(state, 'y');
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(screenSize(), (PixelSize{1024 + 1366, 1024}));
  EXPECT_EQ(monitorsAndRecord(), (std::pair{2, true}));

  // The next run: the virtual displays first, then the mode, as a session ends.
  auto virtualDisplays = std::make_shared<X11VirtualDisplays>(connect(server_->name()));
  EXPECT_EQ(monitorsAndRecord(), (std::pair{1, false}));
  EXPECT_EQ(screenSize(), (PixelSize{1024, 768}));
  auto settings = std::make_shared<JsonSettingsStore>(settingsFile, std::make_shared<FakeLog>());
  PlatformDisplayModeLease modeLease(displays_, settings);
  EXPECT_EQ(displays_->bounds(main_), (Rect{0, 0, 1920, 1080}));
  EXPECT_EQ(screenSize(), (PixelSize{1920, 1080}));
  EXPECT_EQ(settings->integerValue(PlatformDisplayModeLease::modeKey), std::nullopt);
}

}  // namespace
}  // namespace orvel
