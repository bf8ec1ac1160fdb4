#include <gtest/gtest.h>

#include "core/runtime/graphemes.hpp"
#include "core/runtime/json_codec.hpp"
#include "core/runtime/uuid.hpp"

namespace orvel {
namespace {

TEST(Uuid, RandomIsVersionFourAndWritesUpperCase) {
  const Uuid id = Uuid::random();
  const std::string text = id.text();
  ASSERT_EQ(text.size(), 36u);
  EXPECT_EQ(text[14], '4');
  EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos);
  EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos);
  EXPECT_NE(Uuid::random(), id);
}

TEST(Uuid, ReadsEitherCaseAndRefusesMalformedText) {
  const auto lower = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  ASSERT_TRUE(lower);
  EXPECT_EQ(lower->text(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_EQ(Uuid::parse(lower->text()), lower);
  for (const char* bad :
       {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5FF", "G621E1F8-C36C-495A-93FC-0C247A3E6E5F",
        "E621E1F8-C36C-495A-93FC+0C247A3E6E5F", "E621E1F-8C36C-495A-93FC-0C247A3E6E5F"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(Uuid::parse(bad));
  }
}

TEST(Graphemes, CutsByUserPerceivedCharacters) {
  const struct {
    const char* text;
    std::size_t count;
    const char* expected;
  } cases[] = {
      {"hello", 3, "hel"},
      {"hello", 10, "hello"},
      {"hello", 0, ""},
      {"e\xCC\x81"
       "e\xCC\x81"
       "x",
       2,
       "e\xCC\x81"
       "e\xCC\x81"},  // e + combining acute
      {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"
       "ab",
       1, "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"},  // flag: two code points
      {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"
       "!",
       1, "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"},  // ZWJ sequence
      {"\r\nx", 1, "\r\n"},
      {"a\xFF"
       "b",
       2, "a\xFF"},  // an invalid byte is one character of its own
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(prefixGraphemes(c.text, c.count), c.expected);
  }
  EXPECT_EQ(graphemeCount("e\xCC\x81"
                          "ab"),
            3u);
  EXPECT_TRUE(isValidUtf8("h\xC3\xA9"));
  EXPECT_FALSE(isValidUtf8("\xC3"));
  EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));  // a surrogate
}

TEST(Graphemes, RepairsInvalidUtf8ByteByByte) {
  const struct {
    std::string text;
    std::string repaired;
  } cases[] = {
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"caf\xE9 menu", "caf\xEF\xBF\xBD menu"},  // Latin-1
      {"\xC3", "\xEF\xBF\xBD"},                  // cut short
      {"a\xED\xA0\x80z", "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(repairedUtf8(c.text), c.repaired);
    EXPECT_TRUE(isValidUtf8(repairedUtf8(c.text)));
  }
}

struct Sample {
  std::int64_t count = 0;
  std::optional<std::string> label;
  std::optional<double> ratio;
  Bytes data;

  Json toJson() const {
    Json j = Json::object();
    json::put(j, "count", count);
    json::put(j, "label", label);
    json::put(j, "ratio", ratio);
    json::put(j, "data", data);
    return j;
  }
  static Sample fromJson(const Json& j) {
    return Sample{json::required<std::int64_t>(j, "count"), json::optional<std::string>(j, "label"),
                  json::optional<double>(j, "ratio"), json::required<Bytes>(j, "data")};
  }
};

TEST(JsonCodec, LeavesOutAbsentOptionalsAndIgnoresUnknownKeys) {
  EXPECT_EQ(textOf(json::encode(Sample{7, std::nullopt, std::nullopt, {1, 2}})),
            R"({"count":7,"data":"AQI="})");
  const auto decoded =
      json::decode<Sample>(bytesOf(R"({"count":3,"data":"","extra":[1,{}],"ratio":0.5})"));
  EXPECT_EQ(decoded.count, 3);
  EXPECT_FALSE(decoded.label);
  EXPECT_EQ(decoded.ratio, 0.5);
  EXPECT_TRUE(decoded.data.empty());
}

TEST(JsonCodec, RefusesWhatDoesNotDecode) {
  for (const char* text : {R"({"data":""})",                      // missing required key
                           R"({"count":"3","data":""})",          // wrong type
                           R"({"count":3.5,"data":""})",          // not an integer
                           R"({"count":3,"data":"AQI"})",         // bad Base64
                           R"({"count":3,"data":"","label":4})",  // optional of the wrong type
                           R"([{"count":3,"data":""}])",          // not an object
                           R"({"count":3,"data":"")",             // truncated
                           "", "\xFF"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(json::decode<Sample>(bytesOf(text)), JsonError);
  }
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  EXPECT_THROW(json::parse(bytesOf(deep)), JsonError);
}

TEST(JsonCodec, NonFiniteNumbersFailEncoding) {
  for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    EXPECT_THROW(json::encode(Sample{1, std::nullopt, bad, {}}), JsonError);
  }
}

TEST(JsonCodec, IntegersOutsideTheFieldTypeAreRefused) {
  const Json j = Json::parse(R"({"small":65536,"negative":-1,"big":18446744073709551615})");
  EXPECT_THROW(json::required<std::uint16_t>(j, "small"), JsonError);
  EXPECT_THROW(json::required<std::uint64_t>(j, "negative"), JsonError);
  EXPECT_THROW(json::required<std::int64_t>(j, "big"), JsonError);
  EXPECT_EQ(json::required<std::uint64_t>(j, "big"), 18446744073709551615ULL);
}

}  // namespace
}  // namespace orvel
