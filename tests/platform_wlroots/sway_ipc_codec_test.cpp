#include "platform/wlroots/sway_ipc_codec.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace orvel::sway_ipc {
namespace {

Bytes header(std::string_view magic, std::uint32_t length, std::uint32_t type) {
  Bytes out(magic.begin(), magic.end());
  out.resize(magic.size() + 8);
  std::memcpy(out.data() + magic.size(), &length, 4);
  std::memcpy(out.data() + magic.size() + 4, &type, 4);
  return out;
}

TEST(SwayIpcCodecTest, MessageIsMagicLengthTypeAndPayloadInNativeOrder) {
  const Bytes message = encodeMessage(MessageType::runCommand, "focus left");
  EXPECT_EQ(message, [] {
    Bytes expected = header("i3-ipc", 10, 0);
    const std::string_view payload = "focus left";
    expected.insert(expected.end(), payload.begin(), payload.end());
    return expected;
  }());
}

TEST(SwayIpcCodecTest, ReplyHeaderIsCheckedBeforeItsPayloadIsRead) {
  const struct {
    const char* name;
    Bytes header;
    bool usable;
  } cases[] = {
      {"answer to the request", header("i3-ipc", 123, 4), true},
      {"largest payload", header("i3-ipc", maximumPayload, 4), true},
      {"payload too large", header("i3-ipc", maximumPayload + 1, 4), false},
      {"largest length", header("i3-ipc", 0xFFFFFFFF, 4), false},
      {"wrong magic", header("i3-ipx", 2, 4), false},
      {"answer to another request", header("i3-ipc", 2, 0), false},
      {"event", header("i3-ipc", 2, 0x80000000), false},
      {"short", Bytes{'i', '3'}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto length = replyLength(c.header, MessageType::getTree);
    EXPECT_EQ(std::holds_alternative<std::uint32_t>(length), c.usable)
        << std::get_if<std::string>(&length);
  }
  EXPECT_EQ(std::get<std::uint32_t>(replyLength(header("i3-ipc", 123, 4), MessageType::getTree)),
            123u);
}

TEST(SwayIpcCodecTest, PayloadWithBytesOutsideUtf8KeepsTheRestOfTheAnswer) {
  const Bytes payload = bytesOf("{\"name\": \"caf\xE9 \xFF\", \"id\": 7}");
  const auto parsed = parsePayload(payload);
  ASSERT_TRUE(std::holds_alternative<Json>(parsed)) << std::get<std::string>(parsed);
  EXPECT_EQ(std::get<Json>(parsed)["name"], "caf\uFFFD \uFFFD");
  EXPECT_EQ(std::get<Json>(parsed)["id"], 7);
}

TEST(SwayIpcCodecTest, MalformedOrTooDeepPayloadIsAnError) {
  const std::string deep = std::string(100, '[') + std::string(100, ']');
  for (const std::string& text : std::vector<std::string>{"", "{\"a\": ", "[1, 2,]", deep}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(std::holds_alternative<std::string>(parsePayload(bytesOf(text))));
  }
}

TEST(SwayIpcCodecTest, CommandReplyGivesOneResultPerCommand) {
  const auto results = commandResults(Json::parse(R"([
    {"success": true},
    {"success": false, "parse_error": true, "error": "Unknown/invalid command 'nope'"},
    {"success": false}
  ])"));
  ASSERT_TRUE(std::holds_alternative<std::vector<CommandResult>>(results));
  const auto& list = std::get<std::vector<CommandResult>>(results);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], (CommandResult{true, ""}));
  EXPECT_EQ(list[1], (CommandResult{false, "Unknown/invalid command 'nope'"}));
  EXPECT_FALSE(list[2].success);
  EXPECT_FALSE(list[2].error.empty());  // a failure always says something
}

TEST(SwayIpcCodecTest, CommandReplyOfAnotherShapeIsAnError) {
  for (const char* text :
       {R"({"success": true})", R"([{"success": "yes"}])", R"([{}])", R"([1])"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(std::holds_alternative<std::string>(commandResults(Json::parse(text))));
  }
}

}  // namespace
}  // namespace orvel::sway_ipc
