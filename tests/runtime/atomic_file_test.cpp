#include "core/runtime/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tests/support/temporary_folder.hpp"

namespace orvel {
namespace {

using testing::TemporaryFolder;

std::string contentsOf(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(AtomicFile, ReplacesTheWholeFileWithItsModeAndLeavesNoTemporaryBehind) {
  TemporaryFolder folder;
  const auto file = folder.path() / "nested" / "settings.json";
  ASSERT_EQ(replaceFileAtomically(file, "first, and longer than the second"), std::nullopt);
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  ASSERT_EQ(replaceFileAtomically(file, "second"), std::nullopt);
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);

  EXPECT_EQ(contentsOf(file), "second");
  EXPECT_NE(before.st_ino, after.st_ino);  // a new file, renamed over the old one
  EXPECT_EQ(after.st_mode & 0777, 0600u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);
}

TEST(AtomicFile, FailureIsReportedAndTheOldFileKept) {
  TemporaryFolder folder;
  const auto blocker = folder.path() / "blocker";
  std::ofstream(blocker) << "a file, not a folder";
  auto problem = replaceFileAtomically(blocker / "settings.json", "x");
  ASSERT_TRUE(problem);
  EXPECT_NE(problem->find("Cannot create"), std::string::npos);

  const auto target = folder.path() / "target";
  ASSERT_EQ(replaceFileAtomically(target, "old"), std::nullopt);
  ::chmod(folder.path().c_str(), 0500);  // no new entries in the folder
  if (::geteuid() != 0) {                // root writes anyway
    EXPECT_TRUE(replaceFileAtomically(target, "new"));
    EXPECT_EQ(contentsOf(target), "old");
  }
  ::chmod(folder.path().c_str(), 0700);
}

}  // namespace
}  // namespace orvel
