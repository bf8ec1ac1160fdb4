// KWinWindows on a private KDE desktop (kwin on a virtual framebuffer): wev windows listed front
// to back with their titles, processes and frames, raised, moved, and gone; a window whose title
// is hostile (control characters, quotes, far too long) is listed with its title bounded; and
// only KWin can answer for a script, and scripts run from two threads at once are each answered.
#include "platform/portal/kwin_windows.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "core/runtime/graphemes.hpp"
#include "platform/portal/bus_connection.hpp"
#include "tests/platform_portal/portal_session_fixture.hpp"
#include "tests/support/child_process.hpp"

namespace orvel {
namespace {

using testing::ChildProcess;
using testing::monitorHeight;
using testing::monitorWidth;
using testing::PortalDesktop;
using testing::waitUntil;

class KWinWindowsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    desktop_ = new PortalDesktop(PortalDesktop::Kind::kde, monitorWidth, monitorHeight);
  }
  static void TearDownTestSuite() {
    delete desktop_;
    desktop_ = nullptr;
  }

  void SetUp() override {
    auto scripts = openScripts();
    ASSERT_TRUE(scripts);
    windows_ = std::make_unique<KWinWindows>(std::move(scripts));
  }

  static std::unique_ptr<KWinScripts> openScripts() {
    // KWin takes its name on the bus a moment after its Wayland socket appears.
    std::variant<std::unique_ptr<KWinScripts>, std::string> opened;
    waitUntil([] {},
              [&] {
                opened = KWinScripts::open(desktop_->busAddress());
                return std::holds_alternative<std::unique_ptr<KWinScripts>>(opened);
              });
    if (auto* error = std::get_if<std::string>(&opened)) {
      ADD_FAILURE() << *error;
      return nullptr;
    }
    return std::move(std::get<std::unique_ptr<KWinScripts>>(opened));
  }

  std::unique_ptr<ChildProcess> startWev() {
    auto wev = std::make_unique<ChildProcess>("stdbuf", std::vector<std::string>{"-oL", "wev"},
                                              desktop_->environment());
    EXPECT_TRUE(wev->waitForLine("xdg_toplevel")) << wev->output();
    return wev;
  }

  // The listed window of process, once it is listed.
  std::optional<ApplicationWindow> windowOf(pid_t process) {
    std::optional<ApplicationWindow> found;
    waitUntil([] {},
              [&] {
                found = find(windows_->list(), process);
                return found.has_value();
              });
    return found;
  }

  static std::optional<ApplicationWindow> find(const std::vector<ApplicationWindow>& list,
                                               pid_t process) {
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const auto& window) { return window.process == process; });
    if (it == list.end()) return std::nullopt;
    return *it;
  }

  // The process of the front window of those of processes.
  pid_t frontOf(const std::vector<pid_t>& processes) {
    for (const auto& window : windows_->list()) {
      if (std::count(processes.begin(), processes.end(), window.process)) return window.process;
    }
    return 0;
  }

  inline static PortalDesktop* desktop_ = nullptr;
  std::unique_ptr<KWinWindows> windows_;
};

TEST_F(KWinWindowsTest, OnlyKWinAnswersForAScript) {
  const auto scripts = openScripts();
  ASSERT_TRUE(scripts);
  // KWin's scripting comes a moment after its name on the bus.
  EXPECT_TRUE(
      waitUntil([] {}, [&] { return scripts->run("answer('from kwin');") == "from kwin"; }));

  // The scripts' connection is the one that refuses an answer rather than not knowing it.
  auto connected = connectToBus(desktop_->busAddress());
  ASSERT_TRUE(std::holds_alternative<GDBusConnection*>(connected));
  GDBusConnection* bus = std::get<GDBusConnection*>(connected);
  const auto answer = [&](const char* name, const std::string& number, GError** error) {
    return g_dbus_connection_call_sync(bus, name, "/org/orvel/KWinScripts", "org.orvel.KWinScripts",
                                       "Answer", g_variant_new("(ss)", number.c_str(), "forged"),
                                       nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr,
                                       error);
  };
  g_autoptr(GVariant) names = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
      nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  ASSERT_TRUE(names);
  g_autoptr(GVariantIter) iterator = nullptr;
  g_variant_get(names, "(as)", &iterator);
  std::string target;
  const char* name = nullptr;
  while (g_variant_iter_next(iterator, "&s", &name)) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = answer(name, "0", &error);
    g_autofree char* refusal = error ? g_dbus_error_get_remote_error(error) : nullptr;
    if (name[0] == ':' && g_strcmp0(refusal, "org.freedesktop.DBus.Error.AccessDenied") == 0)
      target = name;
  }
  ASSERT_FALSE(target.empty());

  // A script that never answers, while this other program answers for every script it may be.
  std::atomic<bool> done = false;
  std::optional<std::string> answered;
  std::thread runner([&] {
    answered = scripts->run("");
    done = true;
  });
  while (!done) {
    for (int number = 1; number < 100; ++number) {
      g_autoptr(GVariant) reply = answer(target.c_str(), std::to_string(number), nullptr);
    }
  }
  runner.join();
  g_object_unref(bus);
  EXPECT_EQ(answered, std::nullopt);
}

TEST_F(KWinWindowsTest, ScriptsRunFromTwoThreadsAtOnceAreEachAnswered) {
  const auto scripts = openScripts();
  ASSERT_TRUE(scripts);
  ASSERT_TRUE(waitUntil([] {}, [&] { return scripts->run("answer('ready');") == "ready"; }));
  // A window list and a move may run at once; each script must run, not only its number.
  std::atomic<int> unanswered = 0;
  const auto runMany = [&](const std::string& text) {
    for (int run = 0; run < 40; ++run) {
      if (scripts->run("answer('" + text + "');") != text) ++unanswered;
    }
  };
  std::thread other(runMany, "other");
  runMany("this");
  other.join();
  EXPECT_EQ(unanswered, 0);
}

TEST_F(KWinWindowsTest, TwoWindowsAreListedAndARaisedOneComesToTheFront) {
  const auto first = startWev();
  const auto second = startWev();
  const auto one = windowOf(first->pid());
  const auto two = windowOf(second->pid());
  ASSERT_TRUE(one && two);
  for (const auto& window : {*one, *two}) {
    // KWin numbers the second: "wev <2>".
    EXPECT_EQ(window.title.substr(0, 3), "wev");
    EXPECT_EQ(window.application, "wev");
    EXPECT_FALSE(window.minimized);
    EXPECT_GT(window.frame.size.width, 100);
    EXPECT_GT(window.frame.size.height, 100);
    EXPECT_GE(window.frame.minX(), 0);
    EXPECT_LT(window.frame.minX(), monitorWidth);
    EXPECT_EQ(windows_->frame(window.id), window.frame);
  }
  EXPECT_NE(one->id, two->id);

  // Each in turn: raised, it heads the list, under the id it had.
  for (const auto& window : {*one, *two, *one}) {
    ASSERT_TRUE(windows_->raise(window.id));
    EXPECT_TRUE(waitUntil([] {},
                          [&] {
                            return frontOf({first->pid(), second->pid()}) == window.process;
                          }))
        << window.process;
    const auto listed = find(windows_->list(), window.process);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->id, window.id);
  }
}

TEST_F(KWinWindowsTest, AMovedWindowSettlesOnceItHasDrawnItsNewFrame) {
  auto wev = startWev();
  const auto window = windowOf(wev->pid());
  ASSERT_TRUE(window);
  const Rect wanted{{100, 50}, {500, 300}};
  ASSERT_NE(window->frame, wanted);

  std::mutex mutex;
  std::optional<std::optional<Rect>> settled;
  const auto hasSettled = [&] {
    std::lock_guard lock(mutex);
    return settled.has_value();
  };
  // Stopped, the window cannot draw the new frame, and KWin keeps showing the old one.
  wev->signal(SIGSTOP);
  ASSERT_TRUE(windows_->setFrame(window->id, wanted, [&](std::optional<Rect> frame) {
    std::lock_guard lock(mutex);
    settled = frame;
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_FALSE(hasSettled());
  EXPECT_EQ(windows_->frame(window->id), window->frame);
  wev->signal(SIGCONT);
  EXPECT_TRUE(waitUntil([] {}, hasSettled, std::chrono::seconds(5)));
  std::lock_guard lock(mutex);
  ASSERT_TRUE(settled && *settled);
  EXPECT_EQ(**settled, wanted);
  EXPECT_EQ(windows_->frame(window->id), wanted);
}

TEST_F(KWinWindowsTest, AClosedWindowFailsEveryRequest) {
  auto wev = startWev();
  const auto window = windowOf(wev->pid());
  ASSERT_TRUE(window);
  const pid_t process = wev->pid();
  wev.reset();
  EXPECT_TRUE(waitUntil([] {}, [&] { return !find(windows_->list(), process); }));
  EXPECT_EQ(windows_->frame(window->id), std::nullopt);
  EXPECT_FALSE(windows_->setFrame(window->id, Rect{{0, 0}, {300, 200}}, [](auto) { FAIL(); }));
  EXPECT_FALSE(windows_->raise(window->id));
}

TEST_F(KWinWindowsTest, AHostileTitleIsListedBoundedBesideTheOtherWindows) {
  const auto wev = startWev();
  // Quotes and braces that would end a string or a block in a script, terminal controls, and
  // an emoji cut in half by the script's bound of UTF-16 units.
  const std::string start = "\x01\x1b[31m\"');}\\n";
  const std::string title =
      start + std::string(kwin_window_scripts::maximumTitleUnits - start.size() - 1, 'a') +
      "\xF0\x9F\x98\x80" + std::string(3000, 'b');
  ChildProcess zenity("zenity", {"--info", "--title=" + title, "--text=hostile"},
                      desktop_->environment());
  const auto hostile = windowOf(zenity.pid());
  ASSERT_TRUE(hostile) << zenity.output();
  EXPECT_EQ(hostile->title, title.substr(0, kwin_window_scripts::maximumTitleUnits - 1));
  EXPECT_TRUE(isValidUtf8(hostile->title));
  EXPECT_TRUE(find(windows_->list(), wev->pid()));
}

}  // namespace
}  // namespace orvel
