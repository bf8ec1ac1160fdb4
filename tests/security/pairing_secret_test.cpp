#include "core/security/pairing_secret.hpp"

#include <gtest/gtest.h>

#include "core/protocol/orvel_error.hpp"
#include "core/runtime/base64.hpp"
#include "tests/support/expect_error.hpp"

namespace orvel {
namespace {

Bytes counting(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return bytes;
}

TEST(PairingSecret, GeneratesThirtyTwoFreshBytesEachTime) {
  const Bytes first = PairingSecret::generate();
  const Bytes second = PairingSecret::generate();
  EXPECT_EQ(first.size(), 32u);
  EXPECT_EQ(second.size(), 32u);
  EXPECT_NE(first, second);
  EXPECT_EQ(PairingSecret::text(first).size(), 44u);
}

TEST(PairingSecret, ParsesPastedTextWithWhitespaceAndNewlinesAroundIt) {
  const Bytes secret = counting(32);
  const std::string text = PairingSecret::text(secret);
  for (const std::string& pasted : {text, "  " + text + "\n", "\t\r\n" + text + " \r\n",
                                    "\u00A0" + text + "\u2028", "\u3000" + text}) {
    SCOPED_TRACE(pasted);
    EXPECT_EQ(PairingSecret::parse(pasted), secret);
  }
}

TEST(PairingSecret, RefusesAnythingButThirtyTwoBytesOfStrictBase64) {
  const std::string valid = PairingSecret::text(counting(32));
  const std::string cases[] = {
      base64::encode(counting(31)),
      base64::encode(counting(33)),
      base64::encode(counting(16)),
      "",
      "   \n",
      valid.substr(0, 20) + " " + valid.substr(20),  // space inside
      valid.substr(0, 20) + "\n" + valid.substr(20),
      valid.substr(0, 43),         // padding missing
      valid.substr(0, 42) + "-=",  // URL alphabet
      valid + "=",
      "\xFF" + valid,  // invalid UTF-8 is not trimmed away
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(testing::throwsOrvelError([&] { PairingSecret::parse(text); },
                                          OrvelError::Case::invalidSecret));
  }
}

}  // namespace
}  // namespace orvel
