#include "core/input/evdev_keys.hpp"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include "core/input/key_map.hpp"

namespace orvel {
namespace {

TEST(EvdevKeys, MacKeysGoToTheKeyAtTheirPlace) {
  const struct {
    std::uint16_t mac;
    std::optional<std::uint32_t> evdev;
  } cases[] = {{0, KEY_A},         {6, KEY_Z},          {18, KEY_1},         {36, KEY_ENTER},
               {50, KEY_GRAVE},    {56, KEY_LEFTSHIFT}, {54, KEY_RIGHTMETA}, {57, KEY_CAPSLOCK},
               {122, KEY_F1},      {114, KEY_INSERT},   {126, KEY_UP},       {10, std::nullopt},
               {63, std::nullopt}, {82, std::nullopt},  {200, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mac);
    EXPECT_EQ(EvdevKeys::evdevCodeOfMacKey(c.mac), c.evdev);
  }
  // Every Mac key with an evdev key comes back to itself through the evdev table.
  for (const auto& [usage, mac] : KeyMap::hidToMac()) {
    SCOPED_TRACE(mac);
    const auto evdev = EvdevKeys::evdevCodeOfMacKey(mac);
    if (!evdev) continue;
    EXPECT_EQ(EvdevKeys::hidUsage(*evdev), usage);
  }
}

}  // namespace
}  // namespace orvel
