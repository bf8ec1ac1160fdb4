// gtest before any X11 header, which defines None as a macro.
#include <gtest/gtest.h>

#include "platform/x11/x11_pasteboard.hpp"

#include "tests/platform_x11/x11_test_desktop.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/xvfb.hpp"

namespace orvel {
namespace {

using testing::ChildProcess;
using testing::waitUntil;
using testing::Xvfb;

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
    EXPECT_TRUE(pasteboard_->readText() == text);

    const auto count = pasteboard_->changeCount();
    ASSERT_TRUE(pasteboard_->writeText(text + "!"));
    EXPECT_EQ(pasteboard_->changeCount(), count + 1);
    EXPECT_TRUE(paste() == text + "!");
    EXPECT_TRUE(paste("text/plain;charset=utf-8") == text + "!");
    EXPECT_TRUE(pasteboard_->readText() == text + "!");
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
  EXPECT_EQ(pasteboard_->readText(), std::nullopt);
}

TEST_F(X11PasteboardTest, FilesTravelAsUriListsAndAreNotText) {
  const std::vector<std::filesystem::path> files = {"/tmp/a b.txt", "/tmp/\xC3\xBC.png"};
  ASSERT_TRUE(pasteboard_->writeFiles(files));
  EXPECT_EQ(paste("text/uri-list"), "file:///tmp/a%20b.txt\r\nfile:///tmp/%C3%BC.png\r\n");
  EXPECT_EQ(paste("x-special/gnome-copied-files"),
            "copy\nfile:///tmp/a%20b.txt\nfile:///tmp/%C3%BC.png");
  EXPECT_EQ(pasteboard_->readFiles(), files);
  EXPECT_EQ(pasteboard_->readText(), std::nullopt);

  {
    const auto xclip = copy("file:///tmp/x%20y\nhttp://example.com/z\nfile://elsewhere.example/w\n",
                            "text/uri-list");
    EXPECT_EQ(pasteboard_->readFiles(), (std::vector<std::filesystem::path>{"/tmp/x y"}));
    EXPECT_EQ(pasteboard_->readText(), std::nullopt);
  }
  {
    const auto xclip = copy("\x89PNG", "image/png");
    EXPECT_EQ(pasteboard_->readText(), std::nullopt);
    EXPECT_EQ(pasteboard_->readFiles(), std::nullopt);
  }
}

}  // namespace
}  // namespace orvel
