// A received file moves into the download folder under a free name, as a browser saves it.
#include "apps/viewer/received_files.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temporary_folder.hpp"

namespace orvel {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A file as the transfer leaves it: staging/<id>/name.
fs::path received(const fs::path& staging, const std::string& id, const std::string& name,
                  const std::string& text) {
  fs::create_directories(staging / id);
  std::ofstream(staging / id / name, std::ios::binary) << text;
  return staging / id / name;
}

TEST(ReceivedFiles, TakenNamesGetANumberBeforeTheExtension) {
  testing::TemporaryFolder folder;
  const auto downloads = folder.path() / "Downloads";
  const auto staging = downloads / ".orvel-incoming";
  const auto first = ReceivedFiles::keep(received(staging, "A", "report.pdf", "one"), downloads);
  const auto second = ReceivedFiles::keep(received(staging, "B", "report.pdf", "two"), downloads);
  const auto third = ReceivedFiles::keep(received(staging, "C", "report.pdf", "three"), downloads);
  const auto bare = ReceivedFiles::keep(received(staging, "D", "Makefile", "four"), downloads);
  const auto bare2 = ReceivedFiles::keep(received(staging, "E", "Makefile", "five"), downloads);
  EXPECT_EQ(first, downloads / "report.pdf");
  EXPECT_EQ(second, downloads / "report (1).pdf");
  EXPECT_EQ(third, downloads / "report (2).pdf");
  EXPECT_EQ(bare, downloads / "Makefile");
  EXPECT_EQ(bare2, downloads / "Makefile (1)");
  EXPECT_EQ(contents(first), "one");
  EXPECT_EQ(contents(third), "three");
  EXPECT_EQ(contents(bare2), "five");
  // The transfer folders are gone; the staging folder itself is empty.
  EXPECT_TRUE(fs::is_empty(staging));
}

TEST(ReceivedFiles, AFileThatCannotMoveStaysWhereItIs) {
  testing::TemporaryFolder folder;
  const auto file = received(folder.path() / "staging", "A", "x.txt", "x");
  std::ofstream(folder.path() / "not-a-folder") << "";
  EXPECT_THROW(ReceivedFiles::keep(file, folder.path() / "not-a-folder"), fs::filesystem_error);
  EXPECT_EQ(contents(file), "x");
}

}  // namespace
}  // namespace orvel
