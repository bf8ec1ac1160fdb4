#include "core/input/key_map.hpp"

#include <gtest/gtest.h>

#include <set>

namespace orvel {
namespace {

TEST(KeyMap, MapsTheEightyFourKeysToDistinctMacCodes) {
  const auto& map = KeyMap::hidToMac();
  EXPECT_EQ(map.size(), 84u);
  std::set<std::uint16_t> codes;
  for (const auto& [usage, code] : map) {
    EXPECT_LE(code, 127) << usage;
    codes.insert(code);
  }
  EXPECT_EQ(codes.size(), map.size());
}

TEST(KeyMap, MapsEachGroupOfKeys) {
  const struct {
    int usage;
    std::uint16_t code;
  } cases[] = {{4, 0},    {29, 6},   {30, 18},  {39, 29},  {40, 36},  {44, 49},  {56, 44}, {57, 57},
               {58, 122}, {69, 111}, {73, 114}, {82, 126}, {224, 59}, {227, 55}, {231, 54}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.usage);
    ASSERT_TRUE(KeyMap::hidToMac().contains(c.usage));
    EXPECT_EQ(KeyMap::hidToMac().at(c.usage), c.code);
  }
}

TEST(KeyMap, LeavesOutKeysWithoutAMacEquivalent) {
  for (const int usage : {0, 3, 70, 71, 72, 83, 89, 99, 100, 223, 232}) {
    SCOPED_TRACE(usage);
    EXPECT_FALSE(KeyMap::hidToMac().contains(usage));
  }
}

}  // namespace
}  // namespace orvel
