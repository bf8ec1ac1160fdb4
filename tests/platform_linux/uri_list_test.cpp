#include "platform/linux/uri_list.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

namespace orvel {
namespace {

using Paths = std::vector<std::filesystem::path>;

TEST(UriList, ReadsLocalFilesOnlyPercentDecoded) {
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  const struct {
    const char* what;
    std::string list;
    Paths files;
  } cases[] = {
      {"two files with CRLF",
       "file:///tmp/a%20b.txt\r\nfile:///home/u/%C3%BC.png\r\n",
       {"/tmp/a b.txt", "/home/u/\xC3\xBC.png"}},
      {"comments and a last line without end", "# copied\nfile:///tmp/x", {"/tmp/x"}},
      {"localhost and this machine's name",
       "file://localhost/tmp/one\nfile://" + std::string(host) + "/tmp/two",
       {"/tmp/one", "/tmp/two"}},
      {"other hosts and schemes are left out",
       "file://elsewhere.example/tmp/x\nhttp://example.com/y\nsmb://server/share\n",
       {}},
      {"broken escapes and relative paths are left out", "file:///tmp/%zz\nfile:tmp/x\n", {}},
      {"a single-slash file URI", "file:/tmp/single", {"/tmp/single"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(UriList::parse(c.list), c.files);
  }
}

TEST(UriList, WritesWhatItReadsInBothForms) {
  const Paths files = {"/tmp/a b#1.txt", "/home/u/\xC3\xBC 100%.png"};
  const std::string list = UriList::format(files);
  EXPECT_EQ(list, "file:///tmp/a%20b%231.txt\r\nfile:///home/u/%C3%BC%20100%25.png\r\n");
  EXPECT_EQ(UriList::parse(list), files);
  const std::string gnome = UriList::formatGnomeCopiedFiles(files);
  EXPECT_EQ(gnome, "copy\nfile:///tmp/a%20b%231.txt\nfile:///home/u/%C3%BC%20100%25.png");
  EXPECT_EQ(UriList::parseGnomeCopiedFiles(gnome), files);
  EXPECT_EQ(UriList::parseGnomeCopiedFiles("cut\nfile:///tmp/moved"), Paths{"/tmp/moved"});
  EXPECT_EQ(UriList::parseGnomeCopiedFiles("file:///tmp/no-action"), Paths{});
}

}  // namespace
}  // namespace orvel
