#include "platform/linux/xdg_folders.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "platform/fake/fake_services.hpp"

namespace orvel {
namespace {

void setVariable(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

TEST(XdgFoldersTest, FoldersFollowTheEnvironmentAndUserDirs) {
  FakeFolders scratch;
  const auto home = scratch.root() / "home";
  const auto config = scratch.root() / "config";
  std::filesystem::create_directories(config);
  struct Case {
    const char* name;
    std::optional<std::string> dataHome;
    std::optional<std::string> configHome;
    std::optional<std::string> userDirs;  // contents of user-dirs.dirs in configHome
    std::filesystem::path data;
    std::filesystem::path downloads;
  };
  const Case cases[] = {
      {"defaults", std::nullopt, std::nullopt, std::nullopt, home / ".local/share",
       home / "Downloads"},
      {"relative data home ignored", "relative/data", std::nullopt, std::nullopt,
       home / ".local/share", home / "Downloads"},
      {"data home", "/srv/data", config.string(), std::nullopt, "/srv/data", home / "Downloads"},
      {"download dir under home", std::nullopt, config.string(),
       "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n",
       home / ".local/share", home / "Fetched"},
      {"absolute download dir", std::nullopt, config.string(), "XDG_DOWNLOAD_DIR=\"/mnt/dl\"\n",
       home / ".local/share", "/mnt/dl"},
      {"download dir disabled", std::nullopt, config.string(), "XDG_DOWNLOAD_DIR=\"$HOME/\"\n",
       home / ".local/share", home / "Downloads"},
  };
  setVariable("HOME", home.string());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setVariable("XDG_DATA_HOME", c.dataHome);
    setVariable("XDG_CONFIG_HOME", c.configHome);
    std::filesystem::remove(config / "user-dirs.dirs");
    if (c.userDirs) std::ofstream(config / "user-dirs.dirs") << *c.userDirs;
    XdgFolders folders;
    EXPECT_EQ(folders.applicationData(), c.data);
    EXPECT_EQ(folders.downloads(), c.downloads);
  }
}

}  // namespace
}  // namespace orvel
