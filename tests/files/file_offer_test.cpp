#include "core/files/file_offer.hpp"

#include <gtest/gtest.h>

namespace orvel {
namespace {

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(FileOffer, AcceptsOnlyNamesSafeAsOneFile) {
  const struct {
    const char* what;
    std::string name;
    bool valid;
  } cases[] = {
      {"plain name", "report.pdf", true},
      {"spaces and accents", "Ünïcode résumé 2024.txt", true},
      {"emoji", "\xF0\x9F\x93\xB7 photo.jpg", true},
      {"dot inside", "archive.tar.gz", true},
      {"180 bytes", repeated("a", 180), true},
      {"60 three-byte characters", repeated("\xE2\x82\xAC", 60), true},
      {"181 bytes", repeated("a", 181), false},
      {"61 three-byte characters", repeated("\xE2\x82\xAC", 61), false},
      {"empty", "", false},
      {"hidden file", ".profile", false},
      {"dot", ".", false},
      {"dot dot", "..", false},
      {"slash", "a/b", false},
      {"colon", "a:b", false},
      {"backslash", "a\\b", false},
      {"tab", "a\tb", false},
      {"NUL", std::string("a\0b", 3), false},
      {"DEL", "a\x7F", false},
      {"C1 control", "a\xC2\x85", false},
      {"zero-width space is format",
       "a\xE2\x80\x8B"
       "b",
       false},
      {"right-to-left override", "\xE2\x80\xAEgpj.exe", false},
      {"byte-order mark", "\xEF\xBB\xBFname", false},
      {"invalid UTF-8", "a\xFF", false},
      {"truncated UTF-8", "a\xE2\x82", false},
      {"encoded surrogate", "a\xED\xA0\x80", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ((FileOffer{Uuid::random(), c.name, 10}.isValid()), c.valid);
  }
}

TEST(FileOffer, AcceptsSizesFromZeroTo256MiB) {
  const struct {
    std::int64_t size;
    bool valid;
  } cases[] = {{-1, false}, {0, true}, {268'435'456, true}, {268'435'457, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ((FileOffer{Uuid::random(), "a.bin", c.size}.isValid()), c.valid);
  }
}

TEST(FileOffer, TravelsAsJsonWithCanonicalIdText) {
  const FileOffer offer{*Uuid::parse("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"), "a.txt", 42};
  const Json j = offer.toJson();
  EXPECT_EQ(j.at("id"), "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
  EXPECT_EQ(j.at("name"), "a.txt");
  EXPECT_EQ(j.at("size"), 42);
  EXPECT_EQ(json::decode<FileOffer>(bytesOf(
                R"({"size":42,"name":"a.txt","id":"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"})")),
            offer);
}

}  // namespace
}  // namespace orvel
