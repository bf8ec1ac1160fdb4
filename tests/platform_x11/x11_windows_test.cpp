// gtest before any X11 header, which defines None as a macro.
#include <gtest/gtest.h>

#include "platform/x11/x11_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <future>
#include <thread>

#include "host/windows/platform_remote_windows.hpp"
#include "platform/x11/x11_platform.hpp"
#include "tests/platform_x11/window_manager.hpp"
#include "tests/platform_x11/x11_test_desktop.hpp"
#include "tests/support/xvfb.hpp"

namespace orvel {
namespace {

using testing::waitUntil;
using testing::Xvfb;

// A client of its own that opens top-level windows the way applications do.
class Client {
 public:
  explicit Client(const std::string& display) : x_(XOpenDisplay(display.c_str())) {
    if (!x_) throw std::runtime_error("cannot open " + display);
  }
  ~Client() { XCloseDisplay(x_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  struct Options {
    std::string netTitle;     // _NET_WM_NAME, as bytes
    std::string latin1Title;  // WM_NAME of type STRING
    std::string className;
    long process = 0;
    const char* type = nullptr;  // _NET_WM_WINDOW_TYPE_...
  };
  Window open(const Options& options) {
    const Window window =
        XCreateSimpleWindow(x_, DefaultRootWindow(x_), 40, 40, 320, 240, 0, 0, 0x336699);
    if (!options.netTitle.empty()) {
      XChangeProperty(x_, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(options.netTitle.data()),
                      static_cast<int>(options.netTitle.size()));
    }
    if (!options.latin1Title.empty()) XStoreName(x_, window, options.latin1Title.c_str());
    std::string name = "test";
    std::string className = options.className;
    XClassHint hint{name.data(), className.data()};
    XSetClassHint(x_, window, &hint);
    if (options.process != 0) {
      XChangeProperty(x_, window, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&options.process), 1);
    }
    if (options.type) {
      const Atom type = atom(options.type);
      XChangeProperty(x_, window, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&type), 1);
    }
    XMapWindow(x_, window);
    XSync(x_, False);
    return window;
  }
  void iconify(Window window) {
    XIconifyWindow(x_, window, DefaultScreen(x_));
    XSync(x_, False);
  }
  // Whether the window manager has taken the window on: it lists it in _NET_CLIENT_LIST.
  bool managed(Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(x_, DefaultRootWindow(x_), atom("_NET_CLIENT_LIST"), 0, 4096, False,
                       XA_WINDOW, &type, &format, &count, &after, &data);
    const auto* clients = reinterpret_cast<const unsigned long*>(data);
    const bool found = data && std::find(clients, clients + count, window) != clients + count;
    if (data) XFree(data);
    return found;
  }
  Window activeWindow() {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    Window active = 0;
    XGetWindowProperty(x_, DefaultRootWindow(x_), atom("_NET_ACTIVE_WINDOW"), 0, 1, False,
                       XA_WINDOW, &type, &format, &count, &after, &data);
    if (data && count == 1) active = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return active;
  }

 private:
  Atom atom(const char* name) { return XInternAtom(x_, name, False); }

  Display* x_;
};

class X11WindowsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new Xvfb("1280x1024x24");
    manager_ = new testing::WindowManager(server_->name());
  }
  static void TearDownTestSuite() {
    delete std::exchange(manager_, nullptr);
    delete std::exchange(server_, nullptr);
  }

  void SetUp() override {
    windows_ = makeWindows(server_->name());
    client_ = std::make_unique<Client>(server_->name());
  }

 public:
  static std::unique_ptr<X11Windows> makeWindows(const std::string& display) {
    auto connection = X11Connection::open(display);
    auto mover = X11Connection::open(display);
    return std::make_unique<X11Windows>(
        std::move(std::get<std::unique_ptr<X11Connection>>(connection)),
        std::move(std::get<std::unique_ptr<X11Connection>>(mover)));
  }

 protected:
  // Asks for frame and waits for where the window came to rest.
  std::optional<Rect> settle(Window window, const Rect& frame) {
    std::promise<std::optional<Rect>> rest;
    if (!windows_->setFrame(window, frame, [&](std::optional<Rect> r) { rest.set_value(r); }))
      return std::nullopt;
    return rest.get_future().get();
  }

  std::optional<ApplicationWindow> listed(Window window) {
    for (auto& w : windows_->list()) {
      if (w.id == window) return w;
    }
    return std::nullopt;
  }
  // Waits until the window manager manages window, lists it and has framed its 320 × 240.
  ApplicationWindow waitListed(Window window) {
    std::optional<ApplicationWindow> found;
    EXPECT_TRUE(waitUntil([&] { found = listed(window); },
                          [&] { return found && found->frame.size.height > 240; }));
    return found.value_or(ApplicationWindow{});
  }

  static inline Xvfb* server_ = nullptr;
  static inline testing::WindowManager* manager_ = nullptr;
  std::unique_ptr<X11Windows> windows_;
  std::unique_ptr<Client> client_;
};

TEST_F(X11WindowsTest, ListsApplicationWindowsWithValidTitlesAndTheirOwners) {
  const struct {
    const char* what;
    Client::Options options;
    std::string title;
  } cases[] = {
      {"UTF-8",
       {"Notes \xE2\x80\x94 caf\xC3\xA9", "", "Notes", 4242},
       "Notes \xE2\x80\x94 caf\xC3\xA9"},
      {"invalid UTF-8",
       {"Bad \xE9\xFF title", "", "Legacy", 4243},
       "Bad \xEF\xBF\xBD\xEF\xBF\xBD title"},
      {"Latin-1 WM_NAME only", {"", "caf\xE9", "Old", 4244}, "caf\xC3\xA9"},
      {"no title", {"", "", "Blank", 4245}, ""},
  };
  std::vector<Window> opened;
  for (const auto& c : cases) opened.push_back(client_->open(c.options));
  const Window dock = client_->open({"panel", "", "Panel", 4246, "_NET_WM_WINDOW_TYPE_DOCK"});
  // Taken on by the window manager like the others, the dock is still not listed.
  ASSERT_TRUE(waitUntil([] {}, [&] { return client_->managed(dock); }));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    const auto window = waitListed(opened[i]);
    EXPECT_EQ(window.title, cases[i].title);
    EXPECT_EQ(window.process, cases[i].options.process);
    EXPECT_EQ(window.application, cases[i].options.className);
    EXPECT_FALSE(window.minimized);
    EXPECT_GE(window.frame.size.width, 320);
  }
  EXPECT_FALSE(listed(dock).has_value());
}

TEST_F(X11WindowsTest, MovesAndResizesTheOuterFrame) {
  const Window window = client_->open({"movable", "", "Mover", 4300});
  waitListed(window);
  const Rect wanted{{100, 120}, {500, 400}};
  EXPECT_EQ(settle(window, wanted), wanted);
  EXPECT_EQ(windows_->frame(window), wanted);
  const Rect again{{300, 200}, {640, 480}};
  EXPECT_EQ(settle(window, again), again);
  EXPECT_EQ(windows_->frame(window), again);
  EXPECT_EQ(listed(window)->frame, again);
}

TEST_F(X11WindowsTest, AMoveDoesNotWaitForTheWindowManagerOnTheCallersThread) {
  const Window window = client_->open({"patient", "", "Waiter", 4350});
  waitListed(window);
  const Rect wanted{{200, 150}, {400, 300}};
  std::promise<std::optional<Rect>> rest;
  auto settled = rest.get_future();
  // Stopped while it grabs the server, openbox would freeze every client: stop it idle, and
  // let it go on after a while whatever happens, so that the test ends.
  ASSERT_TRUE(manager_->answers());
  manager_->signal(SIGSTOP);
  // Read only now: openbox may still have been placing the window when it was first listed.
  const auto placed = windows_->frame(window);
  std::promise<void> released;
  std::thread watchdog([this, done = released.get_future()] {
    if (done.wait_for(std::chrono::seconds(20)) == std::future_status::timeout)
      manager_->signal(SIGCONT);
  });
  const bool asked =
      windows_->setFrame(window, wanted, [&](std::optional<Rect> r) { rest.set_value(r); });
  // Nothing has answered yet, and the caller's connection still reads the desktop meanwhile.
  const bool waited = settled.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  const auto meanwhile = windows_->frame(window);
  const bool stillWaiting =
      settled.wait_for(std::chrono::seconds(0)) == std::future_status::timeout;
  // Unanswered within the bound, the move settles where the window was; applied later all the
  // same.
  const bool answered = settled.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  manager_->signal(SIGCONT);
  released.set_value();
  watchdog.join();
  ASSERT_TRUE(placed.has_value());
  const Rect before = *placed;
  ASSERT_TRUE(asked);
  EXPECT_FALSE(waited);
  EXPECT_EQ(meanwhile, before);
  EXPECT_TRUE(stillWaiting);
  ASSERT_TRUE(answered);
  EXPECT_EQ(settled.get(), before);
  EXPECT_TRUE(waitUntil([] {}, [&] { return windows_->frame(window) == wanted; }));
}

TEST_F(X11WindowsTest, RaisesBackWindowsAndMinimisedOnes) {
  const Window back = client_->open({"back", "", "Raise", 4400});
  const Window front = client_->open({"front", "", "Raise", 4400});
  waitListed(back);
  waitListed(front);
  ASSERT_TRUE(windows_->raise(back));
  EXPECT_TRUE(waitUntil([] {},
                        [&] {
                          const auto all = windows_->list();
                          return !all.empty() && all.front().id == back &&
                                 client_->activeWindow() == back;
                        }));

  client_->iconify(front);
  EXPECT_TRUE(waitUntil([] {}, [&] { return listed(front) && listed(front)->minimized; }));
  ASSERT_TRUE(windows_->raise(front));
  EXPECT_TRUE(waitUntil([] {},
                        [&] {
                          const auto all = windows_->list();
                          return !all.empty() && all.front().id == front &&
                                 !all.front().minimized && client_->activeWindow() == front;
                        }));
}

TEST_F(X11WindowsTest, TheWindowListBringsAMinimisedWindowToTheTopOfTheDisplay) {
  const Window window = client_->open({"Report", "", "Viewer", 4600});
  const auto before = waitListed(window);
  client_->iconify(window);
  ASSERT_TRUE(waitUntil([] {}, [&] { return listed(window) && listed(window)->minimized; }));
  auto made = makeX11Platform(server_->name());
  ASSERT_TRUE(std::holds_alternative<Platform>(made));
  const auto& platform = std::get<Platform>(made);
  PlatformRemoteWindows remote(platform, ::getpid());
  std::string id;
  for (const auto& entry : remote.list()) {
    if (entry.title == "Report") id = entry.id.text();
  }
  ASSERT_FALSE(id.empty());
  const DisplayId display = platform.displays->mainDisplay();
  const Rect bounds = platform.displays->bounds(display).value();
  remote.bring(id, display);
  // Openbox animates (un)minimising by moving the frame: wait for where it comes to rest.
  const Rect expected{{std::round(bounds.midX() - before.frame.size.width / 2), bounds.minY() + 40},
                      before.frame.size};
  ApplicationWindow front;
  EXPECT_TRUE(waitUntil(
      [&] {
        const auto all = windows_->list();
        if (!all.empty()) front = all.front();
      },
      [&] { return front.id == window && !front.minimized && front.frame == expected; }))
      << front.frame.minX() << ',' << front.frame.minY();
}

TEST(X11WindowsWithoutManager, ListsNothingAndRefusesQuietly) {
  Xvfb server("640x480x24");
  Client client(server.name());
  const Window window = client.open({"unmanaged", "", "Lonely", 4500});
  const auto windows = X11WindowsTest::makeWindows(server.name());
  EXPECT_TRUE(windows->list().empty());
  EXPECT_TRUE(windows->frame(window).has_value());
  const WindowId gone = 0x7ffffff;
  EXPECT_FALSE(windows->frame(gone).has_value());
  EXPECT_FALSE(windows->setFrame(gone, Rect{{0, 0}, {100, 100}}, nullptr));
  EXPECT_FALSE(windows->raise(gone));
}

}  // namespace
}  // namespace orvel
