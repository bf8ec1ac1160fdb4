#include "core/files/file_transfer_message.hpp"
#include "tests/support/expect_error.hpp"

#include <gtest/gtest.h>

namespace orvel {
namespace {

using Action = FileTransferMessage::Action;

const Uuid kID = *Uuid::parse("11111111-2222-4333-8444-555555555555");

FileTransferMessage decoded(const WireMessage& wire) {
  return wire.decode<FileTransferMessage>();
}

TEST(FileTransferMessage, RoundTripsEveryActionThroughTheWire) {
  const FileOffer offer{kID, "notes.txt", 1'234};
  const std::vector<FileTransferMessage> messages = {
      {Action::offer, kID, offer},
      {Action::accept, kID},
      {Action::chunk, kID, std::nullopt, 65'536, Bytes(100, 0x5A)},
      {Action::ack, kID, std::nullopt, 65'636},
      {Action::complete, kID, std::nullopt, 1'234, std::nullopt, Bytes(32, 0xEE)},
      {Action::finished, kID},
      {Action::cancel, kID, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       "Stopped by the user."},
      {Action::requestClipboard, kID},
      {Action::capability, kID, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},
      {Action::error, kID, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       "Another transfer is active."},
  };
  const char* texts[] = {"offer",  "accept",           "chunk",      "ack",  "complete", "finished",
                         "cancel", "requestClipboard", "capability", "error"};
  ASSERT_EQ(messages.size(), std::size(texts));
  for (std::size_t i = 0; i < messages.size(); ++i) {
    SCOPED_TRACE(texts[i]);
    const WireMessage wire = messages[i].wire();
    EXPECT_EQ(wire.kind, MessageKind::fileTransfer);
    EXPECT_EQ(json::parse(wire.payload).at("action"), texts[i]);
    EXPECT_EQ(decoded(wire), messages[i]);
  }
}

TEST(FileTransferMessage, LeavesAbsentFieldsOut) {
  const WireMessage wire = FileTransferMessage(Action::accept, kID).wire();
  EXPECT_EQ(textOf(wire.payload),
            R"({"action":"accept","id":"11111111-2222-4333-8444-555555555555"})");
}

TEST(FileTransferMessage, DecodesKeysInAnyOrderAndIgnoresUnknownOnes) {
  const auto message = json::decode<FileTransferMessage>(bytesOf(
      R"({"bytes":"AAEC","future":[1],"offset":7,"id":"11111111-2222-4333-8444-555555555555","action":"chunk"})"));
  EXPECT_EQ(message, FileTransferMessage(Action::chunk, kID, std::nullopt, 7, Bytes{0, 1, 2}));
}

TEST(FileTransferMessage, RefusesRecordsItCannotTrust) {
  for (
      const char* text : {
          R"({"id":"11111111-2222-4333-8444-555555555555"})",
          R"({"action":"accept"})",
          R"({"action":"upload","id":"11111111-2222-4333-8444-555555555555"})",
          R"({"action":"Accept","id":"11111111-2222-4333-8444-555555555555"})",
          R"({"action":"accept","id":"not-a-uuid"})",
          R"({"action":"chunk","id":"11111111-2222-4333-8444-555555555555","bytes":"AAE"})",
          R"({"action":"ack","id":"11111111-2222-4333-8444-555555555555","offset":1.5})",
          R"({"action":"ack","id":"11111111-2222-4333-8444-555555555555","offset":9223372036854775808})",
          R"({"action":"capability","id":"11111111-2222-4333-8444-555555555555","enabled":1})",
          R"({"action":"offer","id":"11111111-2222-4333-8444-555555555555","offer":{"name":"a","size":1}})",
          R"(["action","accept"])",
      }) {
    SCOPED_TRACE(text);
    EXPECT_THROW(json::decode<FileTransferMessage>(bytesOf(text)), JsonError);
  }
}

TEST(FileTransferMessage, RefusesToWireMoreThan98304Bytes) {
  const Bytes fullChunk(FileTransferMessage::chunkSize, 0xFF);
  const WireMessage chunk =
      FileTransferMessage(Action::chunk, kID, std::nullopt, 268'369'920, fullChunk).wire();
  EXPECT_LT(chunk.payload.size(), 88'000u);

  // {"action":"error","id":"<36>","reason":"<n>"} is 63 bytes of framing plus the reason.
  const std::size_t framing = FileTransferMessage(Action::error, kID, std::nullopt, std::nullopt,
                                                  std::nullopt, std::nullopt, std::nullopt, "")
                                  .wire()
                                  .payload.size();
  auto withReason = [&](std::size_t length) {
    return FileTransferMessage(Action::error, kID, std::nullopt, std::nullopt, std::nullopt,
                               std::nullopt, std::nullopt, std::string(length, 'r'));
  };
  EXPECT_EQ(withReason(98'304 - framing).wire().payload.size(), 98'304u);
  for (const std::size_t length : {98'305 - framing, std::size_t{100'000}}) {
    SCOPED_TRACE(length);
    EXPECT_TRUE(testing::throwsOrvelError([&] { withReason(length).wire(); },
                                          OrvelError::Case::oversizedMessage));
  }
}

TEST(FileTransferMessage, ChunkWiresAsTheSameJsonAsTheGeneralSerializer) {
  const FileTransferMessage chunk(Action::chunk, kID, std::nullopt, 131'072,
                                  Bytes{0xFB, 0xFF, 0x00});
  EXPECT_EQ(json::parse(chunk.wire().payload), chunk.toJson());
}

// decode() takes a shortcut for the Base64 of a chunk; it must agree with the general parser on
// every payload, including the ones built to fool a shortcut.
TEST(FileTransferMessage, DecodeAgreesWithTheGeneralParser) {
  const std::string id = R"("id":"11111111-2222-4333-8444-555555555555")";
  const std::string chunk = R"({"action":"chunk",)" + id + R"(,"offset":0,)";
  const std::vector<std::string> payloads = {
      chunk + R"("bytes":"AAEC"})",
      R"( { "bytes" : "AAEC" , "action" : "chunk" , )" + id + " }\n",
      chunk + R"("bytes":"AAE="})",
      chunk + R"("bytes":""})",
      chunk + R"("bytes":"AA\/C"})",                     // an escape inside the Base64
      chunk + R"("bytes":"AAEC","bytes":"AAED"})",       // named twice: the last one counts
      chunk + R"("byt\u0065s":"AAED","bytes":"AAEC"})",  // the same key, spelled with an escape
      chunk + R"("bytes":"AAEC","byt\u0065s":"AAED"})",
      chunk + R"("reason":"\",\"bytes\":\"AAED","bytes":"AAEC"})",     // a decoy inside a string
      chunk + R"("offer":{"bytes":"AAED","id":"x"},"bytes":"AAEC"})",  // a decoy one level down
      chunk + R"("x":[{"y":"]}"},"}"],"bytes":"AAEC"})",
      chunk + R"("bytes":"AAE"})",  // not Base64
      chunk + R"("bytes":"AA\nC"})",
      chunk + R"("bytes":"AA)" + std::string(1, '\x01') + R"(C"})",
      chunk + R"("bytes":7})",
      chunk + R"("bytes":"AAEC")",  // unterminated object
      chunk + R"("bytes":"AAEC"}trailing)",
      chunk + R"("bytes":"AAEC)",
      R"({"action":"chunk","bytes":"AAEC"})",  // no id
      R"({"action":"upload",)" + id + R"(,"bytes":"AAEC"})",
      R"(["bytes","AAEC"])",
      "",
  };
  for (const auto& text : payloads) {
    SCOPED_TRACE(text);
    const Bytes payload = bytesOf(text);
    std::optional<FileTransferMessage> general;
    try {
      general = json::decode<FileTransferMessage>(payload);
    } catch (const JsonError&) {
    }
    if (general) {
      EXPECT_EQ(FileTransferMessage::decode(payload), *general);
    } else {
      EXPECT_THROW(FileTransferMessage::decode(payload), JsonError);
    }
  }
}

}  // namespace
}  // namespace orvel
