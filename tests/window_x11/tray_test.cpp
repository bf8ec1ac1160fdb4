// The tray item "ORVEL" inside a real tray (trayer on Xvfb): the icon is embedded, a right click
// opens its menu, the menu follows the host's state, and "Quit" chosen with the pointer stops
// the host. Screenshots of the whole screen with the menu open go to build/artifacts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QSystemTrayIcon>
#include <chrono>
#include <regex>
#include <thread>

#include "tests/support/child_process.hpp"
#include "tests/window/window_rig.hpp"

namespace orvel {
namespace {

using testing::ChildProcess;
using testing::WindowRig;

std::string run(const std::string& program, const std::vector<std::string>& arguments) {
  ChildProcess tool(program, arguments);
  return tool.readAll().value_or(std::string());
}

// Runs Qt and the model until done() holds, the model's virtual time keeping pace with the
// real time the X server takes; false after ten seconds.
template <class Done>
bool settleUntil(WindowRig& t, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    t.advance(std::chrono::milliseconds(5));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// The window Qt made for the tray icon: the one top-level widget that is not the host window.
QWidget* trayIconWindow(WindowRig& t) {
  for (auto* widget : QApplication::topLevelWidgets())
    if (widget != &t.window() && widget->isVisible() && widget->windowType() != Qt::Popup &&
        widget->width() <= 64)
      return widget;
  return nullptr;
}

std::uint64_t parentOf(WId window) {
  const auto info = run("xwininfo", {"-children", "-id", std::to_string(window)});
  std::smatch match;
  if (!std::regex_search(info, match, std::regex(R"(Parent window id: (0x[0-9a-f]+))"))) return 0;
  return std::stoull(match[1], nullptr, 16);
}

std::uint64_t rootWindow() {
  const auto info = run("xwininfo", {"-root"});
  std::smatch match;
  std::regex_search(info, match, std::regex(R"(Window id: (0x[0-9a-f]+))"));
  return match.empty() ? 0 : std::stoull(match[1], nullptr, 16);
}

// The centre of a window on the screen, as the X server has it: Qt does not know where the tray
// put the icon's window.
QPoint screenCentre(WId window) {
  const auto info = run("xwininfo", {"-id", std::to_string(window)});
  const auto field = [&](const char* name) {
    std::smatch match;
    std::regex_search(info, match, std::regex(std::string(name) + R"(:\s+(-?\d+))"));
    return match.empty() ? 0 : std::stoi(match[1]);
  };
  return {field("Absolute upper-left X") + field("Width") / 2,
          field("Absolute upper-left Y") + field("Height") / 2};
}

void clickAt(QPoint at, int button) {
  run("xdotool", {"mousemove", std::to_string(at.x()), std::to_string(at.y()), "click",
                  std::to_string(button)});
}

void screenshot(const std::string& state) {
  QDir().mkpath(ORVEL_ARTIFACTS_DIR);
  run("import", {"-window", "root", std::string(ORVEL_ARTIFACTS_DIR) + "/tray-" + state + ".png"});
}

std::vector<std::string> shownItems(QMenu& menu) {
  std::vector<std::string> items;
  for (auto* action : menu.actions())
    if (action->isVisible())
      items.push_back(action->text().toStdString() + (action->isEnabled() ? "" : " (disabled)"));
  return items;
}

TEST(TrayItem, LivesInTheTrayAndItsMenuFollowsTheHost) {
  ChildProcess trayer("trayer", {"--edge", "top", "--align", "right", "--widthtype", "pixel",
                                 "--width", "96", "--height", "32", "--transparent", "false",
                                 "--tint", "0x303030", "--SetDockType", "true"});
  WindowRig t;
  ASSERT_TRUE(settleUntil(t, [] { return QSystemTrayIcon::isSystemTrayAvailable(); }));
  t.app.tray().show();  // shown before the tray existed: Qt embeds it once one appears

  QWidget* icon = nullptr;
  ASSERT_TRUE(settleUntil(t, [&] {
    icon = trayIconWindow(t);
    return icon && parentOf(icon->winId()) != 0 && parentOf(icon->winId()) != rootWindow();
  })) << "the icon was not embedded in the tray";

  auto& menu = t.app.tray().menu();
  const auto openMenu = [&](const std::string& state) {
    SCOPED_TRACE(state);
    // Two presses on one spot within the double-click time would be a double click.
    const auto calm = std::chrono::steady_clock::now() +
                      std::chrono::milliseconds(QApplication::doubleClickInterval() + 50);
    settleUntil(t, [&] { return std::chrono::steady_clock::now() > calm; });
    clickAt(screenCentre(icon->winId()), 3);
    ASSERT_TRUE(settleUntil(t, [&] { return menu.isVisible(); }));
    screenshot(state);
  };
  const auto closeMenu = [&] {
    run("xdotool", {"key", "Escape"});
    ASSERT_TRUE(settleUntil(t, [&] { return !menu.isVisible(); }));
  };

  t.startListening();
  openMenu("listening");
  EXPECT_EQ(
      shownItems(menu),
      (std::vector<std::string>{"Listening on 127.0.0.1:48100 — pairing required (disabled)",
                                "Open ORVEL Host", "Disconnect (disabled)", "Stop host", "Quit"}));
  closeMenu();

  auto& client = t.connect();
  client.sendJson(MessageKind::hello, testing::HostRig::hello());
  t.settle();
  openMenu("pending");
  EXPECT_EQ(shownItems(menu),
            (std::vector<std::string>{std::string(HostModel::awaitingApprovalText) + " (disabled)",
                                      "Open ORVEL Host", "Approve session", "Disconnect (disabled)",
                                      "Stop host", "Quit"}));
  // Chosen with the pointer, like the user would.
  auto* approve = t.app.tray().approve();
  clickAt(menu.mapToGlobal(menu.actionGeometry(approve).center()), 1);
  ASSERT_TRUE(settleUntil(t, [&] { return t.model->state().active; }));

  openMenu("active");
  EXPECT_EQ(shownItems(menu)[2], "Disconnect");
  auto* quit = menu.actions().back();
  ASSERT_EQ(quit->text(), "Quit");
  clickAt(menu.mapToGlobal(menu.actionGeometry(quit).center()), 1);
  ASSERT_TRUE(settleUntil(t, [&] { return t.ended == 1; }));
  EXPECT_FALSE(t.model->state().running);
  EXPECT_EQ(t.model->state().status, HostModel::stoppedText);
}

TEST(TrayItem, LeftClickOpensTheWindow) {
  ChildProcess trayer("trayer", {"--edge", "top", "--align", "right", "--widthtype", "pixel",
                                 "--width", "96", "--height", "32"});
  WindowRig t;
  t.app.tray().show();
  QWidget* icon = nullptr;
  ASSERT_TRUE(settleUntil(t, [&] {
    icon = trayIconWindow(t);
    return icon && parentOf(icon->winId()) != rootWindow() && parentOf(icon->winId()) != 0;
  }));
  EXPECT_FALSE(t.window().isVisible());
  clickAt(screenCentre(icon->winId()), 1);
  EXPECT_TRUE(settleUntil(t, [&] { return t.window().isVisible(); }));
  t.window().close();  // a tray is there: the window goes, the host stays
  t.settle();
  EXPECT_FALSE(t.window().isVisible());
  EXPECT_EQ(t.ended, 0);
}

}  // namespace
}  // namespace orvel
