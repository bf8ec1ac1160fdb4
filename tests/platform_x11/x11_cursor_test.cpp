// gtest before any X11 header, which defines None as a macro.
#include <gtest/gtest.h>

#include "platform/x11/x11_cursor.hpp"

#include <X11/Xutil.h>
#include <png.h>

#include "platform/pixels/cursor_png.hpp"
#include "tests/platform_x11/x11_test_desktop.hpp"
#include "tests/support/xvfb.hpp"

namespace orvel {
namespace {

using testing::waitUntil;
using testing::Xvfb;

struct Decoded {
  int width = 0;
  int height = 0;
  Bytes rgba;
};

std::optional<Decoded> decode(const Bytes& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  Decoded decoded{static_cast<int>(image.width), static_cast<int>(image.height),
                  Bytes(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, decoded.rgba.data(), 0, nullptr)) return std::nullopt;
  return decoded;
}

TEST(CursorPng, UnpremultipliesIntoStraightRgba) {
  // Opaque red, half-transparent white (premultiplied 0x80 each), transparent, quarter green.
  const unsigned long pixels[] = {0xFFFF0000, 0x80808080, 0x00000000, 0x40004000};
  const auto decoded = decode(cursorPng(pixels, 2, 2));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 2);
  EXPECT_EQ(decoded->height, 2);
  EXPECT_EQ(decoded->rgba, (Bytes{255, 0, 0, 255, 255, 255, 255, 128, 0, 0, 0, 0, 0, 255, 0, 64}));
  EXPECT_TRUE(cursorPng(pixels, 3, 2).empty());
}

class X11CursorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new Xvfb("800x600x24"); }
  static void TearDownTestSuite() { delete std::exchange(server_, nullptr); }

  void SetUp() override {
    auto opened = X11Connection::open(server_->name());
    cursor_ =
        std::make_unique<X11Cursor>(std::move(std::get<std::unique_ptr<X11Connection>>(opened)));
    client_ = XOpenDisplay(server_->name().c_str());
  }
  void TearDown() override { XCloseDisplay(client_); }

  void warp(int x, int y) {
    XWarpPointer(client_, 0, DefaultRootWindow(client_), 0, 0, 0, 0, x, y);
    XSync(client_, False);
  }

  static inline Xvfb* server_ = nullptr;
  std::unique_ptr<X11Cursor> cursor_;
  Display* client_ = nullptr;
};

TEST_F(X11CursorTest, ReportsThePointerAndTheImageShowingThere) {
  warp(700, 20);
  auto state = cursor_->state();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->position, (Point{700, 20}));
  const auto root = cursor_->image();
  ASSERT_TRUE(root);
  EXPECT_EQ(root->serial, state->serial);
  const auto decoded = decode(root->png);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, root->size.width);
  EXPECT_EQ(decoded->height, root->size.height);

  // A window with a 16 × 16 two-colour cursor whose hot spot is (3, 5).
  const Window window =
      XCreateSimpleWindow(client_, DefaultRootWindow(client_), 0, 0, 400, 300, 0, 0, 0);
  char bits[32];
  std::fill(std::begin(bits), std::end(bits), static_cast<char>(0xFF));
  const Pixmap shape = XCreateBitmapFromData(client_, window, bits, 16, 16);
  XColor red{};
  red.red = 0xFFFF;
  XColor blue{};
  blue.blue = 0xFFFF;
  const ::Cursor custom = XCreatePixmapCursor(client_, shape, shape, &red, &blue, 3, 5);
  XDefineCursor(client_, window, custom);
  XMapWindow(client_, window);
  XSync(client_, False);
  warp(100, 100);
  ASSERT_TRUE(waitUntil([&] { state = cursor_->state(); },
                        [&] { return state && state->serial != root->serial; }));
  EXPECT_EQ(state->position, (Point{100, 100}));
  const auto image = cursor_->image();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->serial, state->serial);
  EXPECT_EQ(image->size, (Size{16, 16}));
  EXPECT_EQ(image->hotSpot, (Point{3, 5}));
  const auto pixels = decode(image->png);
  ASSERT_TRUE(pixels);
  EXPECT_EQ(Bytes(pixels->rgba.begin(), pixels->rgba.begin() + 4), (Bytes{255, 0, 0, 255}));

  // Back over the root: the serial moves again and nothing else is needed to see it.
  warp(700, 500);
  ASSERT_TRUE(waitUntil([&] { state = cursor_->state(); },
                        [&] { return state && state->serial == root->serial; }));
  XFreeCursor(client_, custom);
  XFreePixmap(client_, shape);
  XDestroyWindow(client_, window);
}

}  // namespace
}  // namespace orvel
