#include "core/security/credential_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "core/protocol/orvel_error.hpp"
#include "core/security/credential_files.hpp"

namespace orvel {
namespace {

namespace fs = std::filesystem;

Bytes filled(std::size_t size, std::uint8_t value) {
  return Bytes(size, value);
}

unsigned modeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

std::string permissionText(const std::function<void()>& action) {
  try {
    action();
  } catch (const OrvelError& error) {
    EXPECT_EQ(error.errorCase(), OrvelError::Case::permission);
    return error.what();
  }
  return "no error";
}

TEST(CredentialStore, UpdatesFirstAndAddsOnlyWhenTheItemIsMissing) {
  MemoryCredentialItems items;
  CredentialStore::save(filled(32, 1), CredentialStore::hostAccount, items);
  CredentialStore::save(filled(32, 2), CredentialStore::hostAccount, items);
  EXPECT_EQ(items.itemCount(), 1u);
  EXPECT_EQ(CredentialStore::load(CredentialStore::hostAccount, items), filled(32, 2));
  EXPECT_EQ(CredentialStore::load("someone-else", items), std::nullopt);
}

TEST(CredentialStore, ReportsRefusalsWithTheStepAndItsStatus) {
  const struct {
    const char* name;
    std::optional<std::int32_t> updateStatus;
    std::optional<std::int32_t> addStatus;
    const char* text;
    std::size_t itemsAfter;
  } cases[] = {
      {"update refused", CredentialItems::writePermission, std::nullopt,
       "Keychain update failed: -61", 0},  // no add is attempted
      {"add refused", std::nullopt, CredentialItems::diskFull, "Keychain save failed: -34", 0},
      {"item appeared meanwhile", std::nullopt, CredentialItems::duplicateItem,
       "Keychain save failed: -25299", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryCredentialItems items;
    if (c.updateStatus) items.failNextUpdate(*c.updateStatus);
    if (c.addStatus) items.failNextAdd(*c.addStatus);
    EXPECT_EQ(permissionText([&] { CredentialStore::save(filled(32, 3), "account", items); }),
              c.text);
    EXPECT_EQ(items.itemCount(), c.itemsAfter);
  }
}

class CredentialFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "orvel-credentials-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path folder() const { return root_ / "data" / "orvel"; }
  std::size_t filesIn(const fs::path& path) const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(path), {}));
  }

  fs::path root_;
};

TEST_F(CredentialFilesTest, KeepsOneOwnerOnlyFilePerAccountInAnOwnerOnlyFolder) {
  CredentialFiles files(folder());
  CredentialStore::save(filled(32, 1), CredentialStore::hostAccount, files);
  CredentialStore::save(filled(32, 2), CredentialStore::hostAccount, files);
  CredentialStore::save(filled(32, 3), "other", files);

  EXPECT_EQ(CredentialStore::load(CredentialStore::hostAccount, files), filled(32, 2));
  EXPECT_EQ(CredentialStore::load("other", files), filled(32, 3));
  EXPECT_EQ(filesIn(folder()), 2u) << "no temporary file is left behind";
  EXPECT_EQ(modeOf(folder()), 0700u);
  EXPECT_EQ(modeOf(files.itemPath(CredentialStore::service, CredentialStore::hostAccount)), 0600u);
}

TEST_F(CredentialFilesTest, CreatesAMissingFolderOwnerOnlyAndNarrowsOneOthersCouldRead) {
  const struct {
    const char* name;
    std::optional<fs::perms> existing;
  } cases[] = {
      {"missing", std::nullopt},
      {"readable by all", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_ / "data");
    if (c.existing) {
      fs::create_directories(folder());
      fs::permissions(folder(), *c.existing);
    }
    CredentialFiles files(folder());
    CredentialStore::save(filled(32, 1), "account", files);
    EXPECT_EQ(CredentialStore::load("account", files), filled(32, 1));
    EXPECT_EQ(modeOf(folder()), 0700u);
  }
}

// Whoever can write to the folder, or point it elsewhere, could plant a secret they know.
TEST_F(CredentialFilesTest, RefusesAFolderThatIsALinkOrWritableByOthers) {
  const fs::path planted = root_ / "planted";
  const struct {
    const char* name;
    std::function<void()> loosen;  // after a secret was planted in `planted`
  } cases[] = {
      {"link to a folder", [&] { fs::create_directory_symlink(planted, folder()); }},
      {"writable by others",
       [&] {
         fs::rename(planted, folder());
         fs::permissions(folder(), fs::perms::all);
       }},
      {"writable by the group",
       [&] {
         fs::rename(planted, folder());
         fs::permissions(folder(), fs::perms::owner_all | fs::perms::group_all);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_ / "data");
    fs::remove_all(planted);
    fs::create_directories(folder().parent_path());
    ASSERT_EQ(CredentialFiles(planted).add("svc", "account", filled(32, 6)),
              CredentialItems::success);
    c.loosen();

    CredentialFiles files(folder());
    Bytes data;
    EXPECT_EQ(files.copy("svc", "account", data), CredentialItems::unsafeFolder);
    EXPECT_EQ(files.update("svc", "account", filled(32, 1)), CredentialItems::unsafeFolder);
    EXPECT_EQ(files.add("svc", "other", filled(32, 1)), CredentialItems::unsafeFolder);
    EXPECT_EQ(permissionText([&] { CredentialStore::save(filled(32, 1), "account", files); }),
              "Keychain update failed: " + std::to_string(CredentialItems::unsafeFolder));
    EXPECT_FALSE(fs::exists(files.itemPath("svc", "other")));
  }
}

TEST_F(CredentialFilesTest, AnswersDistinctStatusesForMissingAndDuplicateItems) {
  CredentialFiles files(folder());
  Bytes data;
  EXPECT_EQ(files.update("service", "account", filled(4, 1)), CredentialItems::itemNotFound);
  EXPECT_EQ(files.copy("service", "account", data), CredentialItems::itemNotFound);
  EXPECT_EQ(files.add("service", "account", filled(4, 1)), CredentialItems::success);
  EXPECT_EQ(files.add("service", "account", filled(4, 2)), CredentialItems::duplicateItem);
  EXPECT_EQ(files.copy("service", "account", data), CredentialItems::success);
  EXPECT_EQ(data, filled(4, 1));
}

TEST_F(CredentialFilesTest, KeepsEveryNameInsideTheFolder) {
  CredentialFiles files(folder());
  for (const char* account : {"../escape", "/etc/passwd", "a@b", "", "\xFF\n"}) {
    SCOPED_TRACE(account);
    EXPECT_EQ(files.itemPath("svc", account).parent_path(), folder());
    CredentialStore::save(filled(8, 9), account, files);
    EXPECT_EQ(CredentialStore::load(account, files), filled(8, 9));
  }
  // "a@b" + "c" and "a" + "b@c" are different items.
  EXPECT_NE(files.itemPath("a@b", "c"), files.itemPath("a", "b@c"));
  EXPECT_FALSE(fs::exists(root_ / "data" / "escape.credential"));
}

TEST_F(CredentialFilesTest, LoadsNothingWhenTheItemCannotBeRead) {
  CredentialFiles files(folder());
  const auto item = [&](const char* account) {
    return files.itemPath(CredentialStore::service, account);
  };
  fs::create_directories(folder());
  fs::create_directory(item("directory"));
  std::ofstream(item("huge"), std::ios::binary)
      << std::string(CredentialFiles::maximumItemSize + 1, 'x');
  fs::create_symlink(item("huge"), item("link"));
  for (const char* account : {"missing", "directory", "huge", "link"}) {
    SCOPED_TRACE(account);
    EXPECT_EQ(CredentialStore::load(account, files), std::nullopt);
  }
}

TEST_F(CredentialFilesTest, LoadsAShortItemAsItIs) {
  // The host decides what a wrong-sized secret means; the store hands it over unchanged.
  CredentialFiles files(folder());
  CredentialStore::save(filled(16, 5), CredentialStore::hostAccount, files);
  EXPECT_EQ(CredentialStore::load(CredentialStore::hostAccount, files), filled(16, 5));
}

TEST_F(CredentialFilesTest, FailsTheUpdateWithAStableStatusWhenTheFolderIsAFile) {
  std::ofstream(root_ / "blocked") << "not a folder";
  CredentialFiles files(root_ / "blocked" / "orvel");
  EXPECT_EQ(permissionText([&] { CredentialStore::save(filled(32, 1), "account", files); }),
            "Keychain update failed: -25291");
}

TEST_F(CredentialFilesTest, FindsTheDefaultFolderThroughXdgDataHome) {
  const std::string savedData = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
  const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", "/home/tester", 1);
  const struct {
    const char* data;
    const char* expected;
  } cases[] = {{"/srv/data", "/srv/data/orvel"},
               {"", "/home/tester/.local/share/orvel"},
               {"relative/path", "/home/tester/.local/share/orvel"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    ::setenv("XDG_DATA_HOME", c.data, 1);
    EXPECT_EQ(CredentialFiles::defaultFolder(), fs::path(c.expected));
  }
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(CredentialFiles::defaultFolder(), fs::path("/home/tester/.local/share/orvel"));

  // The store's own entry points use that folder.
  ::setenv("XDG_DATA_HOME", (root_ / "xdg").c_str(), 1);
  CredentialStore::save(filled(32, 7), CredentialStore::hostAccount);
  EXPECT_EQ(CredentialStore::load(CredentialStore::hostAccount), filled(32, 7));
  EXPECT_TRUE(fs::exists(root_ / "xdg" / "orvel"));

  if (savedData.empty())
    ::unsetenv("XDG_DATA_HOME");
  else
    ::setenv("XDG_DATA_HOME", savedData.c_str(), 1);
  ::setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
}  // namespace orvel
