#include "core/files/receive_folder.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <map>

namespace orvel {
namespace {

namespace fs = std::filesystem;

TEST(ReceiveFolder, IsTheOrvelFolderInTheXdgDownloadDirectory) {
  char pattern[] = "/tmp/orvel-dirs-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path config = pattern;
  const auto userDirs = [&](const std::string& text) {
    std::ofstream(config / "user-dirs.dirs", std::ios::trunc) << text;
  };
  const struct {
    const char* what;
    std::map<std::string, std::string> environment;
    const char* userDirsText;  // null: no file
    fs::path expected;
  } cases[] = {
      {"nothing set", {{"HOME", "/home/ada"}}, nullptr, "/home/ada/Downloads/ORVEL"},
      {"variable",
       {{"HOME", "/home/ada"}, {"XDG_DOWNLOAD_DIR", "/data/in"}},
       nullptr,
       "/data/in/ORVEL"},
      {"relative variable ignored",
       {{"HOME", "/home/ada"}, {"XDG_DOWNLOAD_DIR", "in"}},
       nullptr,
       "/home/ada/Downloads/ORVEL"},
      {"user-dirs under home",
       {{"HOME", "/home/ada"}, {"XDG_CONFIG_HOME", config}},
       "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
       "XDG_DOWNLOAD_DIR=\"$HOME/T\xC3\xA9l\xC3\xA9"
       "chargements\"\n",
       "/home/ada/T\xC3\xA9l\xC3\xA9"
       "chargements/ORVEL"},
      {"user-dirs absolute",
       {{"HOME", "/home/ada"}, {"XDG_CONFIG_HOME", config}},
       "XDG_DOWNLOAD_DIR=\"/srv/dl\"\n",
       "/srv/dl/ORVEL"},
      {"user-dirs entry that is neither",
       {{"HOME", "/home/ada"}, {"XDG_CONFIG_HOME", config}},
       "XDG_DOWNLOAD_DIR=\"dl\"\n",
       "/home/ada/Downloads/ORVEL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(config / "user-dirs.dirs");
    if (c.userDirsText) userDirs(c.userDirsText);
    const auto lookup = [&](const char* name) -> std::optional<std::string> {
      const auto it = c.environment.find(name);
      if (it == c.environment.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(receiveFolder(lookup), c.expected);
  }
  fs::remove_all(config);
}

}  // namespace
}  // namespace orvel
