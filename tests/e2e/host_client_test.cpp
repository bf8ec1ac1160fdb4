// The real binaries on a private Xvfb: orvel-host --headless and orvel-client on 127.0.0.1.
#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <fstream>
#include <regex>

#include "tests/e2e/host_client_rig.hpp"
#include "tests/platform_x11/screen_picture.hpp"
#include "tests/platform_x11/window_manager.hpp"
#include "tests/platform_x11/x11_test_desktop.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/temporary_folder.hpp"
#include "tests/support/xvfb.hpp"

namespace orvel::testing {
namespace {

using namespace std::chrono_literals;

constexpr int screenWidth = 1920;
constexpr int screenHeight = 1080;

Rgb screenshot(Display* display) {
  return testing::screenshot(display, 0, 0, screenWidth, screenHeight);
}

struct Pointer {
  int x = 0;
  int y = 0;
  unsigned mask = 0;  // buttons and modifiers held
};

Pointer pointer(Display* display) {
  Window root = 0;
  Window child = 0;
  Pointer p;
  int windowX = 0;
  int windowY = 0;
  XQueryPointer(display, DefaultRootWindow(display), &root, &child, &p.x, &p.y, &windowX, &windowY,
                &p.mask);
  return p;
}

// A private X desktop with a still pattern, a pairing secret, and the two programs.
class EndToEnd : public ::testing::Test, public HostClientRig {
 protected:
  explicit EndToEnd(const std::string& screen = "1920x1080x24")
      : xvfb_(screen), painter_(xvfb_.name()) {
    const unsigned long colours[] = {0xd03030, 0x30a040, 0x3050c0, 0xe0c020,
                                     0x20b0b0, 0xa040a0, 0xf0f0f0, 0x404040};
    for (int i = 0; i < 8; ++i) painter_.fill((i % 4) * 480, (i / 4) * 540, 480, 540, colours[i]);
    painter_.fill(600, 300, 720, 480, 0x806040);
  }

  std::string pngFile() const { return (folder_.path() / "frame.png").string(); }

  std::map<std::string, std::string> desktopEnvironment() const override {
    return {{"DISPLAY", xvfb_.name()}};
  }

  Xvfb xvfb_;
  Painter painter_;
};

TEST_F(EndToEnd, StreamMatchesTheScreenOverTheChannelAndOverDatagrams) {
  auto host = startHost({"--unattended"});
  for (bool datagrams : {false, true}) {
    SCOPED_TRACE(datagrams ? "datagrams" : "channel");
    std::vector<std::string> flags = {"--size",    "1920x1080", "--local-pointer", "--stats",
                                      "--seconds", "3",         "--save-png",      pngFile()};
    if (datagrams) flags.push_back("--datagrams");
    auto client = startClient(flags);
    EXPECT_TRUE(host->waitForLine("Streaming 1920 × 1080 · H.264 · TLS 1.2 PSK")) << host->output();
    // A change once the client has streamed a second must reach it; on datagrams it is the
    // frame that shows the route, as the first may beat the DTLS handshake onto the channel.
    EXPECT_TRUE(client->waitForLine("Mbit/s")) << client->output();
    painter_.fill(880, 440, 160, 120, datagrams ? 0x10e0f0 : 0xf0e010);
    EXPECT_EQ(client->waitForExit(), 0) << client->output();
    const auto output = client->output();
    EXPECT_NE(output.find("Accepted: 1920x1080 at 60 fps"), std::string::npos) << output;
    // Pongs came back: a stats line shows a measured round trip ("rtt -" until one does).
    EXPECT_TRUE(std::regex_search(output, std::regex("rtt [0-9]+\\.[0-9]+ ms"))) << output;
    EXPECT_EQ(output.find(" · datagrams") != std::string::npos, datagrams) << output;
    const auto decoded = readPng(pngFile());
    ASSERT_TRUE(decoded);
    ASSERT_EQ(std::pair(decoded->width, decoded->height), std::pair(screenWidth, screenHeight));
    const double quality = psnr(*decoded, screenshot(painter_.display()));
    RecordProperty(datagrams ? "psnr_datagrams" : "psnr_channel", std::to_string(quality));
    EXPECT_GT(quality, 30.0) << output;
    // The client's goodbye ends the session; the host listens again.
    EXPECT_TRUE(host->waitForLine("Listening — session ended")) << host->output();
  }
}

TEST_F(EndToEnd, RequestsWaitForApprovalOnStandardInput) {
  requestsWaitForApproval(*this);
}

TEST_F(EndToEnd, OnlyThePairedClientGetsInAndABrokenOneIsSentAway) {
  onlyThePairedClientGetsInAndABrokenOneIsSentAway(*this, "1920x1080", "1921x1080");
}

TEST_F(EndToEnd, HostSurvivesAKilledClientAndStopsCleanlyOnSigterm) {
  auto host = startHost({"--unattended", "--allow-input"});
  // The client dies holding a key and a button; the host lets go of both.
  const auto script = (folder_.path() / "hold.txt").string();
  std::ofstream(script) << "key 0 down\ndown left\n";
  auto killed = startClient({"--seconds", "20", "--stats", "--input-script", script});
  ASSERT_TRUE(killed->waitForLine("rtt ")) << killed->output();
  const auto pressed = [&] {
    char keys[32];
    XQueryKeymap(painter_.display(), keys);
    return std::any_of(std::begin(keys), std::end(keys), [](char k) { return k != 0; }) ||
           (pointer(painter_.display()).mask & Button1Mask) != 0;
  };
  ASSERT_TRUE(waitUntil([] {}, pressed));
  killed->signal(SIGKILL);
  killed->waitForExit();
  ASSERT_TRUE(host->waitForLine("Listening — session ended")) << host->output();
  EXPECT_TRUE(waitUntil([] {}, [&] { return !pressed(); }));

  auto next = startClient({"--seconds", "20", "--stats"});
  ASSERT_TRUE(next->waitForLine("rtt ")) << next->output();
  host->signal(SIGTERM);
  EXPECT_EQ(host->waitForExit(), 0) << host->output();
  EXPECT_NE(host->output().find("Stopped"), std::string::npos);
  EXPECT_EQ(next->waitForExit(), 1) << next->output();

  EXPECT_FALSE(pressed());
}

TEST_F(EndToEnd, InputClipboardAndCursorReachTheirPlaces) {
  auto host = startHost({"--unattended", "--allow-input", "--clipboard"});
  const auto script = (folder_.path() / "script.txt").string();
  std::ofstream(script) << "move 0.25 0.75\nwait 100\n";
  auto client = startClient({"--local-pointer", "--clipboard-text", "from the client",
                             "--input-script", script, "--seconds", "4"});
  ASSERT_TRUE(host->waitForLine("Streaming")) << host->output();

  // The pointer lands where the client put it.
  ASSERT_TRUE(waitUntil([] {},
                        [&] {
                          const auto at = pointer(painter_.display());
                          return std::abs(at.x - 480) <= 1 && std::abs(at.y - 810) <= 1;
                        }));
  // The client's text is on this desktop's clipboard; text copied here goes back.
  const auto pasted = [&] {
    ChildProcess xclip("xclip", {"-selection", "clipboard", "-o"}, environment());
    return xclip.readAll();
  };
  ASSERT_TRUE(waitUntil([] {}, [&] { return pasted() == "from the client"; }));
  ChildProcess copy("xclip", {"-selection", "clipboard", "-i", "-quiet"}, environment());
  copy.writeAndClose("from the host");

  EXPECT_EQ(client->waitForExit(), 0) << client->output();
  const auto output = client->output();
  EXPECT_NE(output.find("clipboard: 13 bytes: \"from the host\""), std::string::npos) << output;
  EXPECT_NE(output.find("cursor: "), std::string::npos) << output;
  EXPECT_NE(output.find("at (0.250, 0.7"), std::string::npos) << output;  // within a pixel
}

std::string sha256sum(const std::string& path) {
  ChildProcess tool("sha256sum", {path});
  const auto text = tool.readAll();
  return text ? text->substr(0, 64) : std::string();
}

TEST_F(EndToEnd, FilesTravelBothWaysByteForByte) {
  constexpr std::size_t size = 100 * 1024 * 1024;
  auto host = startHost({"--unattended", "--file-transfer"});
  const auto outgoing = makeFile(folder_.path() / "to-host.bin", size);
  auto sender = startClient({"--send-file", outgoing, "--until-done", "--seconds", "50"});
  ASSERT_TRUE(host->waitForLine("Received file: ", 50s)) << host->output();
  EXPECT_EQ(sender->waitForExit(), 0) << sender->output();
  const auto output = host->output();
  const auto at = output.find("Received file: ");
  const auto path = output.substr(at + 15, output.find('\n', at) - at - 15);
  EXPECT_EQ(sha256sum(path), sha256sum(outgoing));

  // Copied in a file manager's format on this desktop, fetched by the client.
  const auto shared = makeFile(folder_.path() / "from-host.bin", size);
  ChildProcess copy(
      "xclip", {"-selection", "clipboard", "-t", "x-special/gnome-copied-files", "-i", "-quiet"},
      environment());
  copy.writeAndClose("copy\nfile://" + shared + "\n");
  ASSERT_TRUE(host->waitForLine("Listening — session ended")) << host->output();
  const auto inbox = folder_.path() / "inbox";
  std::filesystem::create_directories(inbox);
  auto fetcher = startClient(
      {"--fetch-host-file", "--receive-dir", inbox.string(), "--until-done", "--seconds", "50"});
  EXPECT_EQ(fetcher->waitForExit(std::chrono::seconds(55)), 0) << fetcher->output();
  std::string fetched;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(inbox))
    if (entry.is_regular_file()) fetched = entry.path().string();
  ASSERT_FALSE(fetched.empty()) << fetcher->output();
  EXPECT_EQ(std::filesystem::path(fetched).filename(), "from-host.bin");
  EXPECT_EQ(sha256sum(fetched), sha256sum(shared));
}

TEST_F(EndToEnd, TransferCutShortLeavesNoPartialFile) {
  transferCutShortLeavesNoPartialFile(*this);
}

// A desktop whose screen can grow, showing 1920 × 1080 on its one output, with a 4:3 mode
// besides; the host may change both and must always give them back.
class DisplayChanges : public EndToEnd {
 protected:
  DisplayChanges() : EndToEnd("4096x3072x24") {
    Display* x = painter_.display();
    const RROutput output = firstOutput();
    addMode(x, output, 1920, 1080);
    addMode(x, output, 1024, 768);
    ChildProcess xrandr("xrandr",
                        {"--output", outputName(), "--mode", "1920x1080_test", "--fb", "1920x1080"},
                        environment());
    EXPECT_EQ(xrandr.waitForExit(), 0) << xrandr.output();
    EXPECT_EQ(desktop(), (Desktop{{1920, 1080}, 0}));
  }

  RROutput firstOutput() {
    Display* x = painter_.display();
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, DefaultRootWindow(x));
    const RROutput output = resources->noutput > 0 ? resources->outputs[0] : 0;
    XRRFreeScreenResources(resources);
    return output;
  }
  std::string outputName() {
    Display* x = painter_.display();
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, DefaultRootWindow(x));
    XRROutputInfo* info = XRRGetOutputInfo(x, resources, firstOutput());
    std::string name(info->name, info->nameLen);
    XRRFreeOutputInfo(info);
    XRRFreeScreenResources(resources);
    return name;
  }

  // The screen's size and how many monitors no output drives (virtual displays).
  struct Desktop {
    PixelSize screen;
    int virtualMonitors = 0;
    friend bool operator==(const Desktop&, const Desktop&) = default;
  };
  Desktop desktop() {
    Display* x = painter_.display();
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(x, DefaultRootWindow(x), False, &count);
    int virtualMonitors = 0;
    for (int i = 0; i < count; ++i) virtualMonitors += monitors[i].noutput == 0 ? 1 : 0;
    if (monitors) XRRFreeMonitors(monitors);
    return {rootSize(x), virtualMonitors};
  }

  // Where the window manager's client windows sit on the screen.
  std::vector<std::pair<int, int>> windowOrigins() {
    Display* x = painter_.display();
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(x, DefaultRootWindow(x), XInternAtom(x, "_NET_CLIENT_LIST", False), 0, 64,
                       False, XA_WINDOW, &type, &format, &count, &after, &data);
    std::vector<std::pair<int, int>> origins;
    for (unsigned long i = 0; data && i < count; ++i) {
      const Window window = reinterpret_cast<unsigned long*>(data)[i];
      int left = 0;
      int top = 0;
      Window child = 0;
      XTranslateCoordinates(x, window, DefaultRootWindow(x), 0, 0, &left, &top, &child);
      origins.emplace_back(left, top);
    }
    if (data) XFree(data);
    return origins;
  }
};

TEST_F(DisplayChanges, ComeBackAfterSessionEndSigtermAndSigkill) {
  const Desktop original{{1920, 1080}, 0};
  const std::string fitted = "Main desktop fitted to monitor";
  // A window for the host to move onto a virtual display and back.
  WindowManager windowManager(xvfb_.name());
  ChildProcess xterm("xterm", {"-geometry", "80x24+400+300"}, environment());
  ASSERT_TRUE(waitUntil([] {}, [&] { return windowOrigins().size() == 1; }));
  ASSERT_TRUE(waitUntil([] {}, [&] { return windowOrigins()[0].first >= 400; }));

  // A 4:3 client gets the 4:3 mode; its goodbye puts the desktop mode back.
  auto host = startHost({"--unattended"});
  auto client = connect("1024x768", {}, fitted);
  EXPECT_EQ(desktop(), (Desktop{{1024, 768}, 0}));
  client->signal(SIGTERM);
  client->waitForExit();
  ASSERT_TRUE(host->waitForLine("Listening — session ended")) << host->output();
  // The display goes back once the capture has stopped, just after the session's end.
  EXPECT_TRUE(waitUntil([] {}, [&] { return desktop() == original; }));
  EXPECT_EQ(desktop(), original);

  // Killed while the mode is switched: the next start switches it back.
  client = connect("1024x768", {}, fitted);
  host->signal(SIGKILL);
  host->waitForExit();
  client->waitForExit();
  EXPECT_EQ(desktop(), (Desktop{{1024, 768}, 0}));
  host = startHost({"--unattended", "--virtual-desktop"});
  EXPECT_EQ(desktop(), original);

  // A 5:4 client fits no mode: a virtual display of its shape becomes the main one. Killed
  // holding it, the next start removes it; stopped by SIGTERM, the host removes it itself.
  client = connect("1280x1024", {"--fill-monitor"}, fitted);
  EXPECT_EQ(desktop(), (Desktop{{1920 + 1280, 1080}, 1}));
  EXPECT_GE(windowOrigins().at(0).first, 1920);
  host->signal(SIGKILL);
  host->waitForExit();
  client->waitForExit();
  EXPECT_EQ(desktop(), (Desktop{{1920 + 1280, 1080}, 1}));
  host = startHost({"--unattended"});
  EXPECT_EQ(desktop(), original);
  // The window it had moved is back on the screen that is left.
  EXPECT_TRUE(waitUntil([] {}, [&] { return windowOrigins().at(0).first < 1920; }))
      << windowOrigins().at(0).first;

  // A separate desktop lasts as long as its session.
  client = connect("1280x1024", {"--separate-desktop"}, "Separate Mac desktop · 1280 × 1024");
  EXPECT_EQ(desktop(), (Desktop{{1920 + 1280, 1080}, 1}));
  client->signal(SIGTERM);
  client->waitForExit();
  ASSERT_TRUE(host->waitForLine("Listening — session ended")) << host->output();
  // The display goes back once the capture has stopped, just after the session's end.
  EXPECT_TRUE(waitUntil([] {}, [&] { return desktop() == original; }));
  EXPECT_EQ(desktop(), original);

  // Stopped by SIGTERM while fitted, the host moves the window back and removes the display.
  const auto windowsBefore = windowOrigins();
  client = connect("1280x1024", {"--fill-monitor"}, fitted);
  EXPECT_GE(windowOrigins().at(0).first, 1920);
  host->signal(SIGTERM);
  EXPECT_EQ(host->waitForExit(), 0) << host->output();
  client->waitForExit();
  EXPECT_EQ(desktop(), original);
  EXPECT_EQ(windowOrigins(), windowsBefore);
}

}  // namespace
}  // namespace orvel::testing
