#include "core/media/dtls_cookie_secret.hpp"

#include <gtest/gtest.h>

#include "tests/support/expect_error.hpp"

namespace orvel {
namespace {

const Bytes address = {2, 0, 0x1F, 0x90, 127, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
const Bytes otherPort = {2, 0, 0x1F, 0x91, 127, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};

TEST(DtlsCookieSecret, ARefusingRandomSourceStopsTheListenerInsteadOfAPredictableSecret) {
  int calls = 0;
  const DtlsCookieSecret::RandomSource refusing = [&](std::span<std::uint8_t> out) {
    ++calls;
    std::fill(out.begin(), out.end(), 0);
    return false;
  };
  EXPECT_TRUE(testing::throwsOrvelError(
      [&] { (void)DtlsCookieSecret::generate(refusing); },
      OrvelError::permission("Secure random generation failed: no DTLS cookie secret")));
  EXPECT_EQ(calls, 1);
}

TEST(DtlsCookieSecret, ACookieVerifiesOnlyForItsAddressAndItsSecret) {
  const auto secret = DtlsCookieSecret::generate();
  const auto other = DtlsCookieSecret::generate();
  const auto cookie = secret.cookieFor(address);
  ASSERT_TRUE(cookie);
  EXPECT_TRUE(secret.verify(address, *cookie));
  EXPECT_FALSE(secret.verify(otherPort, *cookie));
  EXPECT_FALSE(other.verify(address, *cookie)) << "each listener has its own secret";
  EXPECT_FALSE(secret.verify(address, ByteView(cookie->data(), cookie->size() - 1)));
  Bytes flipped(cookie->begin(), cookie->end());
  flipped[0] ^= 1;
  EXPECT_FALSE(secret.verify(address, flipped));
}

}  // namespace
}  // namespace orvel
