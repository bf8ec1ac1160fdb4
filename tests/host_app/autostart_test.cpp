#include "apps/host/autostart.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/child_process.hpp"
#include "tests/support/temporary_folder.hpp"

namespace orvel {
namespace {

TEST(Autostart, OnWritesAValidEntryAndOffRemovesIt) {
  testing::TemporaryFolder folder;
  const char* before = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = before ? before : "";
  ::setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);

  EXPECT_EQ(autostartEntry(), folder.path() / "autostart" / "orvel-host.desktop");
  EXPECT_EQ(setAutostart(true), std::nullopt);
  ASSERT_TRUE(std::filesystem::exists(autostartEntry()));
  testing::ChildProcess validate("desktop-file-validate", {autostartEntry().string()});
  EXPECT_EQ(validate.waitForExit(), 0) << validate.output();
  EXPECT_EQ(setAutostart(true), std::nullopt);  // on twice is still on

  EXPECT_EQ(setAutostart(false), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(autostartEntry()));
  EXPECT_EQ(setAutostart(false), std::nullopt);  // off when off is fine

  if (before)
    ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace orvel
