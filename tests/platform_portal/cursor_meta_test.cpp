// The screen cast's cursor metadata, as the compositor lays it out in a buffer's shared memory:
// what is read, and that no offset or size in it reaches past the metadata.
#include "platform/portal/cursor_meta.hpp"

#include "platform/portal/portal_cursor.hpp"

#include <gtest/gtest.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/raw.h>

#include <cstring>
#include <vector>

namespace orvel {
namespace {

// Metadata with a cursor at (40, 30), hot spot (1, 2), and a 2x2 bitmap of format after it.
std::vector<std::uint8_t> metadata(std::uint32_t format = SPA_VIDEO_FORMAT_RGBA) {
  std::vector<std::uint8_t> bytes(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + 2 * 8);
  spa_meta_cursor cursor{7, 0, {40, 30}, {1, 2}, sizeof(spa_meta_cursor)};
  spa_meta_bitmap bitmap{format, {2, 2}, 8, sizeof(spa_meta_bitmap)};
  std::memcpy(bytes.data(), &cursor, sizeof cursor);
  std::memcpy(bytes.data() + sizeof cursor, &bitmap, sizeof bitmap);
  // Pixels in memory order: opaque red, half-transparent premultiplied green, clear, white.
  const std::uint8_t pixels[] = {255, 0, 0, 255, 0, 128, 0, 128, 0, 0, 0, 0, 255, 255, 255, 255};
  std::memcpy(bytes.data() + sizeof cursor + sizeof bitmap, pixels, sizeof pixels);
  return bytes;
}

spa_meta_cursor& cursorOf(std::vector<std::uint8_t>& bytes) {
  return *reinterpret_cast<spa_meta_cursor*>(bytes.data());
}
spa_meta_bitmap& bitmapOf(std::vector<std::uint8_t>& bytes) {
  return *reinterpret_cast<spa_meta_bitmap*>(bytes.data() + sizeof(spa_meta_cursor));
}

TEST(CursorMeta, AnImageIsReadAsPremultipliedArgb) {
  auto bytes = metadata();
  const auto meta = readCursorMeta(bytes.data(), bytes.size());
  ASSERT_TRUE(meta);
  EXPECT_EQ(std::pair(meta->position.x, meta->position.y), std::pair(40.0, 30.0));
  ASSERT_TRUE(meta->bitmap);
  EXPECT_EQ(std::pair(meta->bitmap->hotSpot.x, meta->bitmap->hotSpot.y), std::pair(1.0, 2.0));
  EXPECT_EQ(meta->bitmap->premultipliedArgb,
            (std::vector<unsigned long>{0xffff0000, 0x80008000, 0, 0xffffffff}));

  // The same pixels in another byte order read the same.
  auto bgra = metadata(SPA_VIDEO_FORMAT_BGRA);
  std::uint8_t* pixels = bgra.data() + sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap);
  for (int i = 0; i < 4; ++i) std::swap(pixels[i * 4], pixels[i * 4 + 2]);
  EXPECT_EQ(readCursorMeta(bgra.data(), bgra.size())->bitmap->premultipliedArgb,
            meta->bitmap->premultipliedArgb);
}

TEST(CursorMeta, NewsWithoutAnImage) {
  struct Case {
    const char* name;
    void (*change)(std::vector<std::uint8_t>&);
    bool news;    // anything read at all
    bool bitmap;  // an image change
    bool pixels;  // the image has pixels
  };
  const Case cases[] = {
      {"no cursor id: nothing new", [](auto& b) { cursorOf(b).id = 0; }, false, false, false},
      {"no bitmap: only a move", [](auto& b) { cursorOf(b).bitmap_offset = 0; }, true, false,
       false},
      {"bitmap format 0: only a move", [](auto& b) { bitmapOf(b).format = 0; }, true, false, false},
      {"bitmap without data: no image shows", [](auto& b) { bitmapOf(b).offset = 0; }, true, true,
       false},
  };
  for (const auto& c : cases) {
    auto bytes = metadata();
    c.change(bytes);
    const auto meta = readCursorMeta(bytes.data(), bytes.size());
    EXPECT_EQ(meta.has_value(), c.news) << c.name;
    if (!meta) continue;
    EXPECT_EQ(meta->bitmap.has_value(), c.bitmap) << c.name;
    if (meta->bitmap) {
      EXPECT_EQ(!meta->bitmap->premultipliedArgb.empty(), c.pixels) << c.name;
    }
  }
}

TEST(CursorMeta, NothingReachesPastTheMetadata) {
  struct Case {
    const char* name;
    void (*change)(std::vector<std::uint8_t>&);
  };
  const Case cases[] = {
      {"bitmap header past the end", [](auto& b) { cursorOf(b).bitmap_offset = 1u << 30; }},
      {"bitmap header cut", [](auto& b) { cursorOf(b).bitmap_offset = b.size() - 4; }},
      {"pixels past the end", [](auto& b) { bitmapOf(b).offset = 1u << 31; }},
      {"taller than the room", [](auto& b) { bitmapOf(b).size.height = 3; }},
      {"stride narrower than a row", [](auto& b) { bitmapOf(b).stride = 4; }},
      {"negative stride", [](auto& b) { bitmapOf(b).stride = -8; }},
      {"huge stride", [](auto& b) { bitmapOf(b).stride = 0x7fffffff; }},
      {"larger than any cursor",
       [](auto& b) {
         bitmapOf(b).size = {100000, 100000};
       }},
      {"unknown format", [](auto& b) { bitmapOf(b).format = SPA_VIDEO_FORMAT_NV12; }},
  };
  for (const auto& c : cases) {
    auto bytes = metadata();
    c.change(bytes);
    EXPECT_FALSE(readCursorMeta(bytes.data(), bytes.size())) << c.name;
  }
  // Too short to hold a cursor at all.
  auto bytes = metadata();
  EXPECT_FALSE(readCursorMeta(bytes.data(), sizeof(spa_meta_cursor) - 1));
}

// The cursor the host reads: placed on the monitor, a new serial only for a new image.
TEST(PortalCursor, PlacesThePointerAndEncodesEachNewImage) {
  PortalCursor cursor;
  EXPECT_FALSE(cursor.state());
  auto bytes = metadata();
  cursor.update(*readCursorMeta(bytes.data(), bytes.size()), Point{1000, 0});
  const auto first = cursor.state();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->position, (Point{1040, 30}));
  const auto image = cursor.image();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->serial, first->serial);
  EXPECT_EQ(image->size, (Size{2, 2}));
  EXPECT_EQ(image->hotSpot, (Point{1, 2}));
  EXPECT_GT(image->png.size(), 8u);

  cursorOf(bytes).bitmap_offset = 0;  // a move alone
  cursorOf(bytes).position = {5, 6};
  cursor.update(*readCursorMeta(bytes.data(), bytes.size()), Point{1000, 0});
  EXPECT_EQ(cursor.state(), (CursorState{{1005, 6}, first->serial}));
  cursor.forget();
  EXPECT_FALSE(cursor.state());
}

}  // namespace
}  // namespace orvel
