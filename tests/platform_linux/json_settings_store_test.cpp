#include "platform/linux/json_settings_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/fake/fake_services.hpp"

namespace orvel {
namespace {

class JsonSettingsStoreTest : public ::testing::Test {
 protected:
  std::shared_ptr<JsonSettingsStore> open() {
    return std::make_shared<JsonSettingsStore>(file_, log_);
  }
  void write(const std::string& text) {
    std::filesystem::create_directories(file_.parent_path());
    std::ofstream(file_) << text;
  }
  ino_t inode() {
    struct stat info {};
    ::stat(file_.c_str(), &info);
    return info.st_ino;
  }

  FakeFolders folders_;
  const std::filesystem::path file_ = folders_.root() / "config" / "orvel" / "settings.json";
  const std::shared_ptr<FakeLog> log_ = std::make_shared<FakeLog>();
};

TEST_F(JsonSettingsStoreTest, ValuesSurviveARestartAndKeepTheirTypes) {
  const Json records = Json::array({{{"name", "one"}}, {{"name", "two"}, {"count", 2}}});
  {
    auto store = open();
    EXPECT_EQ(store->boolValue("orvel.flag"), std::nullopt);
    store->setBool("orvel.flag", true);
    store->setInteger("orvel.count", -42);
    store->setRecords("orvel.records", records);
    store->setInteger("orvel.gone", 1);
    store->remove("orvel.gone");
    EXPECT_EQ(store->integerValue("orvel.count"), -42);
  }
  auto store = open();
  EXPECT_EQ(store->boolValue("orvel.flag"), true);
  EXPECT_EQ(store->integerValue("orvel.count"), -42);
  EXPECT_EQ(store->records("orvel.records"), records);
  EXPECT_EQ(store->integerValue("orvel.gone"), std::nullopt);
  // Another type under the key reads as absent.
  EXPECT_EQ(store->integerValue("orvel.flag"), std::nullopt);
  EXPECT_EQ(store->boolValue("orvel.count"), std::nullopt);
  EXPECT_EQ(store->records("orvel.count"), std::nullopt);
  store->setRecords("orvel.mixed", Json::array({1, Json::object()}));
  EXPECT_EQ(store->records("orvel.mixed"), std::nullopt);
  EXPECT_TRUE(log_->lines().empty());
}

TEST_F(JsonSettingsStoreTest, DamagedFileReadsAsEmptyAndIsLoggedOnce) {
  for (const std::string damaged : {"{\"orvel.flag\": tru", "[1, 2]", "\xff\xfe"}) {
    SCOPED_TRACE(damaged);
    write(damaged);
    auto store = std::make_shared<JsonSettingsStore>(file_, log_);
    const auto linesBefore = log_->lines().size();
    EXPECT_EQ(store->boolValue("orvel.flag"), std::nullopt);
    EXPECT_EQ(store->integerValue("orvel.count"), std::nullopt);
    ASSERT_EQ(log_->lines().size(), linesBefore + 1);
    EXPECT_NE(log_->lines().back().find("damaged"), std::string::npos);
    // A write replaces the damaged file with good settings.
    store->setBool("orvel.flag", false);
    EXPECT_EQ(open()->boolValue("orvel.flag"), false);
    EXPECT_EQ(log_->lines().size(), linesBefore + 1);
  }
}

TEST_F(JsonSettingsStoreTest, EachWriteReplacesTheFileWhole) {
  auto store = open();
  store->setInteger("orvel.count", 1);
  const auto first = inode();
  store->setInteger("orvel.count", 2);
  // A new file renamed over the old one, never the old one rewritten in place.
  EXPECT_NE(inode(), first);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(file_.parent_path())) {
    names.push_back(entry.path().filename());
  }
  EXPECT_EQ(names, std::vector<std::string>{"settings.json"});
  std::ifstream in(file_);
  EXPECT_EQ(Json::parse(in), (Json{{"orvel.count", 2}}));
  struct stat info {};
  ::stat(file_.c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace orvel
