#include "core/runtime/base64.hpp"

#include <gtest/gtest.h>

namespace orvel {
namespace {

TEST(Base64, RoundTripsEveryPaddingLength) {
  const struct {
    const char* plain;
    const char* encoded;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(base64::encode(bytesOf(c.plain)), c.encoded);
    EXPECT_EQ(base64::decode(c.encoded), bytesOf(c.plain));
  }
}

TEST(Base64, RefusesAnythingButCanonicalText) {
  for (const char* text : {"Zg", "Zg=", "Zm9v\n", " Zm9v", "Zm 9v", "Z===", "=Zm9", "Zm9-", "Zm9_",
                           "Zh==", "Zm9=Zm9v", "Zm8=Zm8="}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(base64::decode(text).has_value());
  }
}

}  // namespace
}  // namespace orvel
