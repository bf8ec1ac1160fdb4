// gtest before any X11 header, which defines None as a macro.
#include <gtest/gtest.h>

#include "platform/x11/x11_pasteboard.hpp"

#include <X11/Xatom.h>
#include <poll.h>

#include <future>

#include "tests/platform_x11/x11_test_desktop.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/xvfb.hpp"

namespace orvel {
namespace {

using testing::ChildProcess;
using testing::waitUntil;
using testing::Xvfb;

constexpr std::size_t textLimit = 0x40000;

// A selection owner on a connection of the test's own, served only while the test's thread
// calls serve: like an application whose main thread reads the clipboard it owns itself.
class ScriptedOwner {
 public:
  struct Script {
    std::string text;             // served as UTF8_STRING
    std::size_t piece = 0;        // sent in INCR pieces of this size; 0: in one property
    std::size_t announced = 0;    // the size INCR announces; 0: the text's own
    std::size_t moreTargets = 0;  // TARGETS lists this many atoms more
  };

  ScriptedOwner(const std::string& display, Script script)
      : x_(XOpenDisplay(display.c_str())), script_(std::move(script)) {
    if (!x_) throw std::runtime_error("cannot open " + display);
    window_ = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(x_, atom("CLIPBOARD"), window_, CurrentTime);
    XSync(x_, False);
  }
  ~ScriptedOwner() { XCloseDisplay(x_); }
  ScriptedOwner(const ScriptedOwner&) = delete;
  ScriptedOwner& operator=(const ScriptedOwner&) = delete;

  // Answers conversions until done, at most 10 seconds.
  void serveUntil(const std::function<bool()>& done) {
    X11ErrorTrap trap;  // requestors that gave up have destroyed their windows
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      while (XPending(x_) > 0) {
        XEvent event;
        XNextEvent(x_, &event);
        if (event.type == SelectionRequest) answer(event.xselectionrequest);
        if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete)
          nextPiece(event.xproperty);
      }
      pollfd p{ConnectionNumber(x_), POLLIN, 0};
      ::poll(&p, 1, 5);
    }
  }
  // The text's bytes handed to requestors so far.
  std::size_t served() const { return served_; }

 private:
  Atom atom(const char* name) { return XInternAtom(x_, name, False); }

  void answer(const XSelectionRequestEvent& request) {
    const Atom utf8 = atom("UTF8_STRING");
    XEvent reply{};
    reply.xselection = {SelectionNotify,
                        0,
                        True,
                        x_,
                        request.requestor,
                        request.selection,
                        request.target,
                        request.property,
                        request.time};
    if (request.target == atom("TARGETS")) {
      std::vector<Atom> targets(script_.moreTargets + 2, utf8);
      targets.front() = atom("TARGETS");
      XChangeProperty(x_, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(targets.data()),
                      static_cast<int>(targets.size()));
    } else if (request.target == utf8 && script_.piece == 0) {
      XChangeProperty(x_, request.requestor, request.property, utf8, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(script_.text.data()),
                      static_cast<int>(script_.text.size()));
      served_ += script_.text.size();
    } else if (request.target == utf8) {
      XSelectInput(x_, request.requestor, PropertyChangeMask);
      const long size =
          static_cast<long>(script_.announced ? script_.announced : script_.text.size());
      XChangeProperty(x_, request.requestor, request.property, atom("INCR"), 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&size), 1);
      transfer_ = {request.requestor, request.property, 0};
    } else {
      reply.xselection.property = None;
    }
    XSendEvent(x_, request.requestor, False, NoEventMask, &reply);
    XFlush(x_);
  }

  void nextPiece(const XPropertyEvent& event) {
    if (event.window != transfer_.requestor || event.atom != transfer_.property) return;
    if (transfer_.offset > script_.text.size()) return;  // finished
    const std::size_t length = std::min(script_.piece, script_.text.size() - transfer_.offset);
    XChangeProperty(x_, transfer_.requestor, transfer_.property, atom("UTF8_STRING"), 8,
                    PropModeReplace,
                    reinterpret_cast<const unsigned char*>(script_.text.data() + transfer_.offset),
                    static_cast<int>(length));
    XFlush(x_);
    served_ += length;
    // The empty piece that ends it moves the offset past the end.
    transfer_.offset += length == 0 ? 1 : length;
  }

  Display* x_;
  Window window_ = 0;
  Script script_;
  struct {
    Window requestor = 0;
    Atom property = 0;
    std::size_t offset = 0;
  } transfer_;
  std::size_t served_ = 0;
};

// About 1 MB of text mixing one-, two-, three- and four-byte characters.
std::string largeText() {
  std::string text;
  while (text.size() < 1'000'000)
    text += "line " + std::to_string(text.size()) + " caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x8B\n";
  return text;
}

class X11PasteboardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new Xvfb("640x480x24"); }
  static void TearDownTestSuite() { delete std::exchange(server_, nullptr); }

  void SetUp() override {
    auto owner = X11Connection::open(server_->name());
    auto reader = X11Connection::open(server_->name());
    pasteboard_ = std::make_unique<X11Pasteboard>(
        std::move(std::get<std::unique_ptr<X11Connection>>(owner)),
        std::move(std::get<std::unique_ptr<X11Connection>>(reader)));
  }

  // xclip taking the clipboard with text as target; it serves it until someone else takes it.
  std::unique_ptr<ChildProcess> copy(const std::string& text,
                                     const std::string& target = "UTF8_STRING") {
    const auto before = pasteboard_->changeCount();
    auto xclip = std::make_unique<ChildProcess>(
        "xclip", std::vector<std::string>{"-selection", "clipboard", "-t", target, "-i", "-quiet"},
        std::map<std::string, std::string>{{"DISPLAY", server_->name()}});
    EXPECT_TRUE(xclip->writeAndClose(text));
    EXPECT_TRUE(waitUntil([] {}, [&] { return pasteboard_->changeCount() > before; }));
    return xclip;
  }
  // The pasteboard's answers, waited for on this thread.
  std::optional<std::string> readText(std::size_t limit = 2 << 20) {
    std::promise<std::optional<std::string>> answer;
    pasteboard_->readText(
        limit, [&](std::optional<std::string> text) { answer.set_value(std::move(text)); });
    return answer.get_future().get();
  }
  std::optional<std::vector<std::filesystem::path>> readFiles() {
    std::promise<std::optional<std::vector<std::filesystem::path>>> answer;
    pasteboard_->readFiles(16, [&](std::optional<std::vector<std::filesystem::path>> files) {
      answer.set_value(std::move(files));
    });
    return answer.get_future().get();
  }
  // Reads text while owner is served from this thread: the answer, and whether the read had
  // returned before the owner was asked anything.
  std::pair<std::optional<std::string>, bool> readServedBy(ScriptedOwner& owner) {
    std::atomic<bool> answered{false};
    std::optional<std::string> text;
    pasteboard_->readText(textLimit, [&](std::optional<std::string> found) {
      text = std::move(found);
      answered = true;
    });
    const bool returnedFirst = !answered;
    owner.serveUntil([&] { return answered.load(); });
    EXPECT_TRUE(answered);
    return {text, returnedFirst};
  }
  // What xclip reads from the clipboard as target.
  std::optional<std::string> paste(const std::string& target = "UTF8_STRING") {
    ChildProcess xclip("xclip", {"-selection", "clipboard", "-t", target, "-o"},
                       {{"DISPLAY", server_->name()}});
    auto text = xclip.readAll();
    if (xclip.waitForExit() != 0) return std::nullopt;
    return text;
  }

  static inline Xvfb* server_ = nullptr;
  std::unique_ptr<X11Pasteboard> pasteboard_;
};

TEST_F(X11PasteboardTest, TextTravelsBothWaysWhateverItsSize) {
  const std::string texts[] = {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x8B", largeText()};
  for (const auto& text : texts) {
    SCOPED_TRACE(text.size());
    const auto xclip = copy(text);
    // Compared as truth values: a failing megabyte is no use in the log.
    EXPECT_TRUE(readText() == text);

    const auto count = pasteboard_->changeCount();
    ASSERT_TRUE(pasteboard_->writeText(text + "!"));
    EXPECT_EQ(pasteboard_->changeCount(), count + 1);
    EXPECT_TRUE(paste() == text + "!");
    EXPECT_TRUE(paste("text/plain;charset=utf-8") == text + "!");
    EXPECT_TRUE(readText() == text + "!");
  }
}

TEST_F(X11PasteboardTest, CountsEveryChangeOnceAndItsOwnWritesOnlyWhenMade) {
  const auto start = pasteboard_->changeCount();
  ASSERT_TRUE(pasteboard_->writeText("first"));
  ASSERT_TRUE(pasteboard_->writeText("second"));
  // Serving xclip shows that our own ownership notices have been seen by then.
  EXPECT_EQ(paste(), "second");
  EXPECT_EQ(pasteboard_->changeCount(), start + 2);
  {
    const auto xclip = copy("from elsewhere");
    EXPECT_EQ(pasteboard_->changeCount(), start + 3);
  }
  // The owner went away with its text: a change to nothing.
  EXPECT_TRUE(waitUntil([] {}, [&] { return pasteboard_->changeCount() == start + 4; }));
  EXPECT_EQ(readText(), std::nullopt);
}

TEST_F(X11PasteboardTest, FilesTravelAsUriListsAndAreNotText) {
  const std::vector<std::filesystem::path> files = {"/tmp/a b.txt", "/tmp/\xC3\xBC.png"};
  ASSERT_TRUE(pasteboard_->writeFiles(files));
  EXPECT_EQ(paste("text/uri-list"), "file:///tmp/a%20b.txt\r\nfile:///tmp/%C3%BC.png\r\n");
  EXPECT_EQ(paste("x-special/gnome-copied-files"),
            "copy\nfile:///tmp/a%20b.txt\nfile:///tmp/%C3%BC.png");
  EXPECT_EQ(readFiles(), files);
  EXPECT_EQ(readText(), std::nullopt);

  {
    const auto xclip = copy("file:///tmp/x%20y\nhttp://example.com/z\nfile://elsewhere.example/w\n",
                            "text/uri-list");
    EXPECT_EQ(readFiles(), (std::vector<std::filesystem::path>{"/tmp/x y"}));
    EXPECT_EQ(readText(), std::nullopt);
  }
  {
    const auto xclip = copy("\x89PNG", "image/png");
    EXPECT_EQ(readText(), std::nullopt);
    EXPECT_EQ(readFiles(), std::nullopt);
  }
}

TEST_F(X11PasteboardTest, ReadsReturnAtOnceSoThatTheCallersOwnSelectionIsAnswered) {
  ScriptedOwner owner(server_->name(), {"owned by the reading thread"});
  const auto [text, returnedFirst] = readServedBy(owner);
  EXPECT_TRUE(returnedFirst);
  EXPECT_EQ(text, "owned by the reading thread");
}

TEST_F(X11PasteboardTest, ContentOverTheLimitIsReadNoFurtherAndGivesNothing) {
  const std::string huge(8 << 20, 'x');
  const std::size_t piece = 64 << 10;
  const struct {
    const char* what;
    ScriptedOwner::Script script;
    std::size_t mostServed;
  } cases[] = {
      {"INCR announcing its size", {huge, piece}, 0},
      {"INCR announcing too little", {huge, piece, 1}, textLimit + piece},
      {"one large property", {std::string(1 << 20, 'y')}, 1 << 20},
      {"too many targets", {"short", 0, 0, X11SelectionReader::maximumTargets}, 0},
      {"the largest text", {std::string(textLimit, 'z'), piece, 1}, textLimit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedOwner owner(server_->name(), c.script);
    const auto [text, returnedFirst] = readServedBy(owner);
    EXPECT_TRUE(returnedFirst);
    const bool fits = c.script.text.size() <= textLimit && c.script.moreTargets == 0;
    EXPECT_TRUE(text == (fits ? std::optional(c.script.text) : std::nullopt));
    EXPECT_LE(owner.served(), c.mostServed);
  }
}

}  // namespace
}  // namespace orvel
