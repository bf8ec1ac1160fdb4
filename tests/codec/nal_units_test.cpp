#include "core/codec/nal_units.hpp"

#include <gtest/gtest.h>

namespace orvel {
namespace {

TEST(NalUnits, SplitsAnAnnexBStreamOnThreeAndFourByteStartCodes) {
  struct Case {
    const char* name;
    Bytes stream;
    std::vector<Bytes> units;
  };
  const Case cases[] = {
      {"four then three bytes",
       {0, 0, 0, 1, 0x67, 0x64, 0, 0, 1, 0x68, 0xEE},
       {{0x67, 0x64}, {0x68, 0xEE}}},
      {"trailing zeros belong to no unit",
       {0, 0, 1, 0x65, 0x88, 0, 0, 0, 0, 0, 1, 0x41},
       {{0x65, 0x88}, {0x41}}},
      {"bytes before the first start code", {0x12, 0x34, 0, 0, 1, 0x06, 0x05}, {{0x06, 0x05}}},
      {"a zero inside a unit stays", {0, 0, 1, 0x65, 0, 3, 0, 0x80}, {{0x65, 0, 3, 0, 0x80}}},
      {"empty units vanish", {0, 0, 1, 0, 0, 1, 0x09, 0xF0}, {{0x09, 0xF0}}},
      {"no start code", {0x65, 0x88}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Bytes> units;
    for (ByteView unit : NalUnits::splitAnnexB(c.stream))
      units.emplace_back(unit.begin(), unit.end());
    EXPECT_EQ(units, c.units);
  }
}

TEST(NalUnits, AvcConfigurationCarriesProfileLevelAndBothSetsOrNothing) {
  const Bytes sps{0x67, 0x64, 0x00, 0x1F, 0xAC};
  const Bytes pps{0x68, 0xEE, 0x3C};
  EXPECT_EQ(NalUnits::avcDecoderConfiguration(sps, pps),
            (Bytes{1, 0x64, 0x00, 0x1F, 0xFF, 0xE1, 0, 5, 0x67, 0x64, 0x00, 0x1F, 0xAC, 1, 0, 3,
                   0x68, 0xEE, 0x3C}));
  EXPECT_TRUE(NalUnits::avcDecoderConfiguration(Bytes{0x67, 0x64, 0x00}, pps).empty());
  EXPECT_TRUE(NalUnits::avcDecoderConfiguration(pps, sps).empty());
  EXPECT_TRUE(NalUnits::avcDecoderConfiguration(sps, Bytes{}).empty());
}

}  // namespace
}  // namespace orvel
