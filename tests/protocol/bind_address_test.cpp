#include "core/protocol/bind_address.hpp"

#include <gtest/gtest.h>

namespace orvel {
namespace {

TEST(BindAddress, AllowsLoopbackOverlayAndPrivateOnlyWhenSwitchedOn) {
  const struct {
    const char* address;
    bool withSwitchOff;
    bool withSwitchOn;
  } cases[] = {
      {"127.0.0.1", true, true},       {"127.0.0.2", false, false},
      {"localhost", false, false},     {"100.64.0.1", true, true},
      {"100.127.255.254", true, true}, {"100.63.0.1", false, false},
      {"100.128.0.1", false, false},   {"192.168.1.20", false, true},
      {"10.0.0.5", false, true},       {"172.16.0.1", false, true},
      {"172.31.255.255", false, true}, {"172.32.0.1", false, false},
      {"192.169.0.1", false, false},   {"0.0.0.0", false, false},
      {"203.0.113.7", false, false},   {"", false, false},
      {" 10.0.0.5", false, false},     {"010.0.0.5", false, false},
      {"10.0.0.256", false, false},    {"10..0.5", false, false},
      {"::1", false, false},           {"1.2.3", false, false},
      {"1.2.3.4.5", false, false},     {"+10.0.0.5", false, false},
      {"10.0.0.5.", false, false},     {"10.0.0.-5", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(BindAddress::isAllowed(c.address, false), c.withSwitchOff);
    EXPECT_EQ(BindAddress::isAllowed(c.address, true), c.withSwitchOn);
  }
}

TEST(BindAddress, ParsesOnlyStrictDottedDecimal) {
  EXPECT_EQ(BindAddress::parse("192.168.0.255"), (BindAddress::Octets{192, 168, 0, 255}));
  EXPECT_EQ(BindAddress::parse("0.0.0.0"), (BindAddress::Octets{0, 0, 0, 0}));
  for (const char* bad : {"010.0.0.5", "1.2.3.04", "1.2.3", "1.2.3.4.5", "1.2.3.", ".1.2.3",
                          "1.2.3.4 ", "256.1.1.1", "1.2.3.99999999999", "a.b.c.d", "1.2.3.0x1"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(BindAddress::parse(bad));
  }
  EXPECT_TRUE(BindAddress::isPrivateLAN("10.1.2.3"));
  EXPECT_FALSE(BindAddress::isPrivateLAN("100.64.0.1"));
  EXPECT_FALSE(BindAddress::isPrivateLAN("010.1.2.3"));
}

}  // namespace
}  // namespace orvel
