#include "core/protocol/frame_parser.hpp"

#include <gtest/gtest.h>

#include <random>

#include "core/protocol/big_endian.hpp"
#include "tests/support/expect_error.hpp"

namespace orvel {
namespace {

Bytes frame(MessageKind kind, std::size_t payloadSize, std::uint8_t fill = 0xAB) {
  return WireMessage(kind, Bytes(payloadSize, fill)).encoded();
}

Bytes header(std::uint8_t m0, std::uint8_t m1, std::uint8_t version, std::uint8_t kind,
             std::uint32_t length) {
  Bytes h{m0, m1, version, kind};
  appendBigEndian(h, length);
  return h;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(WireMessage, EncodesTheHeaderBigEndian) {
  EXPECT_EQ(WireMessage(MessageKind::goodbye, {}).encoded(), (Bytes{0x4F, 0x52, 1, 9, 0, 0, 0, 0}));
  const Bytes encoded = WireMessage(MessageKind::clipboard, Bytes(300, 'x')).encoded();
  ASSERT_EQ(encoded.size(), 308u);
  EXPECT_EQ(Bytes(encoded.begin(), encoded.begin() + 8),
            (Bytes{0x4F, 0x52, 1, 5, 0x00, 0x00, 0x01, 0x2C}));
}

TEST(WireMessage, RefusesPayloadsOverTheLimit) {
  EXPECT_NO_THROW(WireMessage(MessageKind::video, Bytes(WireMessage::maximumPayload)).encoded());
  EXPECT_THROW(WireMessage(MessageKind::video, Bytes(WireMessage::maximumPayload + 1)).encoded(),
               OrvelError);
}

TEST(MessageKind, MapsBytesOneToEighteen) {
  EXPECT_FALSE(messageKindFromByte(0));
  EXPECT_EQ(messageKindFromByte(1), MessageKind::hello);
  EXPECT_EQ(messageKindFromByte(18), MessageKind::fileTransfer);
  EXPECT_FALSE(messageKindFromByte(19));
  EXPECT_FALSE(messageKindFromByte(255));
  EXPECT_EQ(name(MessageKind::mediaFeedback), "mediaFeedback");
}

TEST(MessageKind, NamesEveryByteIncludingOnesThatAreNoKind) {
  const struct {
    std::uint8_t byte;
    std::string_view name;
  } cases[] = {
      {0, "unknown"}, {1, "hello"}, {18, "fileTransfer"}, {19, "unknown"}, {255, "unknown"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.byte});
    EXPECT_EQ(name(static_cast<MessageKind>(c.byte)), c.name);
  }
}

TEST(FrameParser, KeepsAPartialHeaderUntilTheNextChunk) {
  FrameParser parser;
  const Bytes f = frame(MessageKind::ping, 8);
  EXPECT_TRUE(parser.append(ByteView(f).first(5)).empty());
  EXPECT_EQ(parser.bufferedBytes(), 5u);
  const auto messages = parser.append(ByteView(f).subspan(5));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], WireMessage(MessageKind::ping, Bytes(8, 0xAB)));
  EXPECT_EQ(parser.bufferedBytes(), 0u);
}

TEST(FrameParser, ReturnsCompleteFramesInOrderAndKeepsTheRest) {
  FrameParser parser;
  const Bytes third = frame(MessageKind::pong, 24);
  const Bytes chunk = concat({frame(MessageKind::hello, 10, 1), frame(MessageKind::goodbye, 0),
                              Bytes(third.begin(), third.begin() + 3)});
  const auto messages = parser.append(chunk);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], WireMessage(MessageKind::hello, Bytes(10, 1)));
  EXPECT_EQ(messages[1], WireMessage(MessageKind::goodbye, {}));
  EXPECT_EQ(parser.bufferedBytes(), 3u);
}

TEST(FrameParser, GivesTheSameMessagesForEveryChunking) {
  std::mt19937 random(7);
  Bytes stream;
  std::vector<WireMessage> sent;
  for (int i = 0; i < 200; ++i) {
    const auto kind = *messageKindFromByte(static_cast<std::uint8_t>(1 + random() % 18));
    Bytes payload(random() % 3 == 0 ? 0 : random() % 5000);
    for (auto& b : payload) b = static_cast<std::uint8_t>(random());
    sent.emplace_back(kind, payload);
    const Bytes f = sent.back().encoded();
    stream.insert(stream.end(), f.begin(), f.end());
  }
  for (std::size_t maxChunk : {1u, 7u, 8u, 9u, 1000u, 65536u}) {
    SCOPED_TRACE(maxChunk);
    FrameParser parser;
    std::vector<WireMessage> received;
    for (std::size_t at = 0; at < stream.size();) {
      const std::size_t size = std::min<std::size_t>(stream.size() - at, 1 + random() % maxChunk);
      for (auto& m : parser.append(ByteView(stream).subspan(at, size)))
        received.push_back(std::move(m));
      at += size;
    }
    EXPECT_EQ(received, sent);
    EXPECT_EQ(parser.bufferedBytes(), 0u);
  }
}

TEST(FrameParser, RefusesBadHeaders) {
  const struct {
    const char* what;
    Bytes header;
    OrvelError::Case expected;
  } cases[] = {
      {"kind 0", header(0x4F, 0x52, 1, 0, 0), OrvelError::Case::invalidMessage},
      {"kind 19", header(0x4F, 0x52, 1, 19, 0), OrvelError::Case::invalidMessage},
      {"version 2", header(0x4F, 0x52, 2, 1, 0), OrvelError::Case::invalidMessage},
      {"first magic byte", header(0x4E, 0x52, 1, 1, 0), OrvelError::Case::invalidMessage},
      {"second magic byte", header(0x4F, 0x53, 1, 1, 0), OrvelError::Case::invalidMessage},
      {"length over the limit", header(0x4F, 0x52, 1, 3, 8'388'609),
       OrvelError::Case::oversizedMessage},
      {"largest length", header(0x4F, 0x52, 1, 3, 0xFFFFFFFF), OrvelError::Case::oversizedMessage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FrameParser parser;
    EXPECT_TRUE(testing::throwsOrvelError([&] { parser.append(c.header); }, c.expected));
  }
}

TEST(FrameParser, ABadFrameAfterGoodOnesFailsTheWholeChunk) {
  FrameParser parser;
  const Bytes chunk = concat({frame(MessageKind::hello, 4), header(0x00, 0x52, 1, 1, 0)});
  EXPECT_THROW(parser.append(chunk), OrvelError);
}

TEST(FrameParser, AcceptsTheLargestLengthAndWaitsForItsPayload) {
  FrameParser parser;
  EXPECT_TRUE(parser.append(header(0x4F, 0x52, 1, 3, 8'388'608)).empty());
  const Bytes payload(8'388'608, 0x11);
  const auto messages = parser.append(payload);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].payload.size(), 8'388'608u);
}

TEST(FrameParser, RefusesAnOversizedChunkBeforeBufferingIt) {
  FrameParser parser;
  Bytes chunk = frame(MessageKind::video, 16);
  chunk.resize(FrameParser::maximumChunk + 1);
  EXPECT_TRUE(
      testing::throwsOrvelError([&] { parser.append(chunk); }, OrvelError::Case::oversizedMessage));
  EXPECT_EQ(parser.bufferedBytes(), 0u);
}

TEST(OrvelError, DescribesEachCase) {
  const struct {
    OrvelError error;
    const char* text;
  } cases[] = {
      {OrvelError::codec(-1), "VideoToolbox error -1"},
      {OrvelError::codec(-12900), "VideoToolbox error -12900"},
      {OrvelError::permission("Keychain save failed: -25299"), "Keychain save failed: -25299"},
      {OrvelError::invalidMessage(), "Invalid ORVEL message"},
      {OrvelError::oversizedMessage(), "Message exceeds the bounded frame limit"},
      {OrvelError::invalidSecret(), "Pairing requires a 32-byte Base64 secret"},
      {OrvelError::invalidAddress(),
       "Use loopback or your Tailscale IPv4 address. For a private LAN address, enable direct "
       "local-network connections."},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(c.error.what(), c.text);
    EXPECT_EQ(c.error.errorDescription(), c.text);
  }
  EXPECT_EQ(OrvelError::codec(-1), OrvelError::codec(-1));
  EXPECT_FALSE(OrvelError::codec(-1) == OrvelError::codec(-2));
  EXPECT_FALSE(OrvelError::permission("a") == OrvelError::permission("b"));
  EXPECT_FALSE(OrvelError::invalidMessage() == OrvelError::oversizedMessage());
}

}  // namespace
}  // namespace orvel
