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

}  // namespace
}  // namespace orvel
