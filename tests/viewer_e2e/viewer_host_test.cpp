// orvel-viewer against orvel-host --headless, each on its own private Xvfb, on 127.0.0.1: the
// viewer's window shows the host's screen, a click and typed words made in the viewer (with
// xdotool, through the viewer's X server) arrive on the host, clipboard text crosses both ways,
// the viewer reconnects on Ctrl+Alt+R, and keys held when the viewer loses focus are let go. A
// file dropped on the viewer's window (an in-process drop through the widget's own drop handler:
// Xvfb has no drag source to drive) reaches the host byte for byte.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <fstream>

#include "apps/viewer/viewer.hpp"
#include "core/security/credential_items.hpp"
#include "tests/platform_x11/screen_picture.hpp"
#include "tests/platform_x11/window_manager.hpp"
#include "tests/platform_x11/x11_test_desktop.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/temporary_folder.hpp"
#include "tests/support/xvfb.hpp"

namespace orvel::testing {
namespace {

using namespace std::chrono_literals;

constexpr int hostWidth = 1280;
constexpr int hostHeight = 720;
const std::string secretText = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";

// A window over the whole host screen that takes no picture of its own and records the
// pointer buttons and the characters typed into it.
class InputRecorder {
 public:
  explicit InputRecorder(const std::string& display) : x_(XOpenDisplay(display.c_str())) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask = ButtonPressMask | KeyPressMask;
    window_ = XCreateWindow(x_, DefaultRootWindow(x_), 0, 0, hostWidth, hostHeight, 0, 0, InputOnly,
                            CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
    XMapRaised(x_, window_);
    XSync(x_, False);
  }
  ~InputRecorder() { XCloseDisplay(x_); }
  InputRecorder(const InputRecorder&) = delete;
  InputRecorder& operator=(const InputRecorder&) = delete;

  void read() {
    while (XPending(x_) > 0) {
      XEvent event;
      XNextEvent(x_, &event);
      if (event.type == ButtonPress) {
        clicks.push_back({event.xbutton.x, event.xbutton.y, event.xbutton.button});
      } else if (event.type == KeyPress) {
        char text[8] = {};
        KeySym sym = 0;
        const int length = XLookupString(&event.xkey, text, sizeof text, &sym, nullptr);
        typed.append(text, static_cast<std::size_t>(std::max(length, 0)));
      }
    }
  }

  struct Click {
    int x, y;
    unsigned button;
  };
  std::vector<Click> clicks;
  std::string typed;

 private:
  Display* x_;
  Window window_ = 0;
};

class ViewerEndToEnd : public ::testing::Test {
 protected:
  ViewerEndToEnd()
      : hostScreen_(std::to_string(hostWidth) + "x" + std::to_string(hostHeight) + "x24"),
        viewerScreen_("1600x1000x24"),
        painter_(hostScreen_.name()),
        windowManager_(viewerScreen_.name()),
        viewerX_(XOpenDisplay(viewerScreen_.name().c_str())) {
    const unsigned long colours[] = {0xd03030, 0x30a040, 0x3050c0, 0xe0c020,
                                     0x20b0b0, 0xa040a0, 0xf0f0f0, 0x404040};
    for (int i = 0; i < 8; ++i) painter_.fill((i % 4) * 320, (i / 4) * 360, 320, 360, colours[i]);
    painter_.fill(400, 200, 480, 320, 0x806040);
    std::ofstream(secretFile()) << secretText << "\n";
  }
  ~ViewerEndToEnd() override { XCloseDisplay(viewerX_); }

  std::string secretFile() const { return (folder_.path() / "secret").string(); }

  std::map<std::string, std::string> environment(const Xvfb& screen,
                                                 const std::string& home) const {
    const auto root = folder_.path() / home;
    return {{"DISPLAY", screen.name()},
            {"XDG_DATA_HOME", (root / "data").string()},
            {"XDG_CONFIG_HOME", (root / "config").string()},
            {"HOME", root.string()}};
  }
  std::map<std::string, std::string> hostEnvironment() const {
    return environment(hostScreen_, "host");
  }
  std::map<std::string, std::string> viewerEnvironment() const {
    return environment(viewerScreen_, "viewer");
  }

  std::unique_ptr<ChildProcess> startHost() {
    auto host = std::make_unique<ChildProcess>(
        ORVEL_HOST_BINARY,
        std::vector<std::string>{"--headless", "--secret-file", secretFile(), "--unattended",
                                 "--allow-input", "--clipboard", "--file-transfer"},
        hostEnvironment());
    EXPECT_TRUE(host->waitForLine("Listening on 127.0.0.1:48100")) << host->output();
    return host;
  }

  std::string xclipRead(const std::map<std::string, std::string>& environment) {
    ChildProcess xclip("xclip", {"-selection", "clipboard", "-o"}, environment);
    return xclip.readAll(2s).value_or("");
  }

  // The viewer's window on its screen: where its inside starts, and its size (xdotool's own
  // geometry is that of the window manager's frame).
  QRect viewerWindow() {
    ChildProcess search("xdotool", {"search", "--sync", "--name", "Orvel Viewer"},
                        viewerEnvironment());
    const auto found = search.readAll(10s).value_or("");
    const Window id = std::stoul(found.substr(0, found.find('\n')));
    XWindowAttributes attributes{};
    XGetWindowAttributes(viewerX_, id, &attributes);
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(viewerX_, id, DefaultRootWindow(viewerX_), 0, 0, &x, &y, &child);
    return QRect(x, y, attributes.width, attributes.height);
  }

  void xdotool(std::vector<std::string> arguments) {
    ChildProcess tool("xdotool", arguments, viewerEnvironment());
    EXPECT_EQ(tool.waitForExit(10s), 0) << tool.output();
  }

  Xvfb hostScreen_;
  Xvfb viewerScreen_;
  TemporaryFolder folder_{"orvel-viewer-e2e"};
  Painter painter_;
  WindowManager windowManager_;
  Display* viewerX_;
};

TEST_F(ViewerEndToEnd, ShowsTheHostScreenAndDrivesItWithPointerKeysAndClipboard) {
  auto host = startHost();
  InputRecorder recorder(hostScreen_.name());
  ChildProcess viewer(ORVEL_VIEWER_BINARY,
                      {"--secret-file", secretFile(), "--size", "1280x720", "--stats"},
                      viewerEnvironment());
  ASSERT_TRUE(viewer.waitForLine("Accepted: 1280x720 at 60 fps")) << viewer.output();
  ASSERT_TRUE(viewer.waitForLine("shown fps")) << viewer.output();
  ASSERT_TRUE(viewer.waitForLine("shown fps")) << viewer.output();

  // The picture, shown at its own size, is the host's screen.
  const QRect window = viewerWindow();
  ASSERT_EQ(window.size(), QSize(hostWidth, hostHeight)) << window.x() << "," << window.y();
  const Rgb shown = screenshot(viewerX_, window.x(), window.y(), hostWidth, hostHeight);
  writePng(shown, std::filesystem::path(ORVEL_ARTIFACTS_DIR) / "viewer-desktop.png");
  const double quality = psnr(shown, screenshot(painter_.display(), 0, 0, hostWidth, hostHeight));
  RecordProperty("psnr", std::to_string(quality));
  EXPECT_GT(quality, 30.0);

  // A click in the viewer lands on the same pixel of the host.
  xdotool({"mousemove", "--sync", std::to_string(window.x() + 640),
           std::to_string(window.y() + 360), "click", "1"});
  ASSERT_TRUE(waitUntil([&] { recorder.read(); }, [&] { return !recorder.clicks.empty(); }));
  EXPECT_EQ(recorder.clicks[0].x, 640);
  EXPECT_EQ(recorder.clicks[0].y, 360);
  EXPECT_EQ(recorder.clicks[0].button, 1u);

  // Typed words, Shift included, arrive as the same characters.
  xdotool({"type", "--delay", "40", "Hello, viewer!"});
  EXPECT_TRUE(
      waitUntil([&] { recorder.read(); }, [&] { return recorder.typed == "Hello, viewer!"; }))
      << recorder.typed;

  // Clipboard text both ways.
  ChildProcess copyHere("xclip", {"-selection", "clipboard", "-i", "-quiet"}, viewerEnvironment());
  copyHere.writeAndClose("from the viewer");
  EXPECT_TRUE(waitUntil([] {}, [&] { return xclipRead(hostEnvironment()) == "from the viewer"; }));
  ChildProcess copyThere("xclip", {"-selection", "clipboard", "-i", "-quiet"}, hostEnvironment());
  copyThere.writeAndClose("from the host");
  EXPECT_TRUE(waitUntil([] {}, [&] { return xclipRead(viewerEnvironment()) == "from the host"; }));

  // Ctrl+Alt+R: goodbye, and a new session at once.
  xdotool({"key", "ctrl+alt+r"});
  EXPECT_TRUE(host->waitForLine("Listening — session ended")) << host->output();
  ASSERT_TRUE(viewer.waitForLine("Accepted: 1280x720 at 60 fps")) << viewer.output();
  ASSERT_TRUE(viewer.waitForLine("shown fps")) << viewer.output();

  // The status overlay, for the record.
  xdotool({"key", "ctrl+alt+s"});
  ASSERT_TRUE(viewer.waitForLine("shown fps")) << viewer.output();
  ASSERT_TRUE(viewer.waitForLine("shown fps")) << viewer.output();
  writePng(screenshot(viewerX_, window.x(), window.y(), hostWidth, hostHeight),
           std::filesystem::path(ORVEL_ARTIFACTS_DIR) / "viewer-status.png");

  // A key held while the viewer loses focus is let go on the host.
  const auto shiftOnHost = [&] {
    char keys[32];
    XQueryKeymap(painter_.display(), keys);
    return std::any_of(std::begin(keys), std::end(keys), [](char k) { return k != 0; });
  };
  xdotool({"keydown", "shift"});
  ASSERT_TRUE(waitUntil([] {}, shiftOnHost));
  const Window other =
      XCreateSimpleWindow(viewerX_, DefaultRootWindow(viewerX_), 0, 0, 100, 100, 0, 0, 0);
  XMapRaised(viewerX_, other);
  XSync(viewerX_, False);
  xdotool({"windowactivate", "--sync", std::to_string(other)});
  EXPECT_TRUE(waitUntil([] {}, [&] { return !shiftOnHost(); }));
  xdotool({"keyup", "shift"});

  viewer.signal(SIGTERM);
  EXPECT_EQ(viewer.waitForExit(), 0) << viewer.output();
  EXPECT_NE(viewer.output().find("summary: "), std::string::npos) << viewer.output();
  EXPECT_TRUE(host->waitForLine("Listening — session ended")) << host->output();
}

// A file of size bytes that is not all one value.
std::filesystem::path makeFile(const std::filesystem::path& path, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  for (std::size_t i = 0; i < size; ++i) out.put(static_cast<char>((i * 2654435761u) >> 13));
  return path;
}

std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(ViewerEndToEnd, AFileDroppedOnTheWindowArrivesByteForByte) {
  auto host = startHost();
  static int argc = 1;
  static char name[] = "viewer_e2e_tests";
  static char* argv[] = {name, nullptr};
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);

  ViewerOptions options;
  options.secretFile = secretFile();
  options.size = std::pair(hostWidth, hostHeight);
  Viewer viewer(options, std::make_shared<MemoryCredentialItems>(), folder_.path() / "Downloads");
  viewer.start();
  const auto pump = [&](auto done) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    bool finished = false;
    while (!(finished = done()) && std::chrono::steady_clock::now() < deadline)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return finished;
  };
  ASSERT_TRUE(pump([&] { return viewer.widget().hasPicture(); })) << host->output();

  const auto file = makeFile(folder_.path() / "dropped file.bin", 3 * 1024 * 1024 + 17);
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
  QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&viewer.widget(), &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&viewer.widget(), &drop);

  ASSERT_TRUE(pump([&] { return host->waitForLine("Received file: ", 50ms); })) << host->output();
  const auto output = host->output();
  const auto at = output.find("Received file: ");
  const std::filesystem::path received = output.substr(at + 15, output.find('\n', at) - at - 15);
  EXPECT_EQ(received.filename(), "dropped file.bin");
  EXPECT_TRUE(contents(received) == contents(file));
  viewer.finish();
  EXPECT_TRUE(host->waitForLine("Listening — session ended")) << host->output();
}

}  // namespace
}  // namespace orvel::testing
