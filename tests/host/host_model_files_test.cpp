// Files between the client and this desktop during a session: the switch, progress and status
// texts, the received file on the clipboard, "Paste from Mac", and refusals.
#include <deque>
#include <fstream>

#include "core/files/sha256.hpp"
#include "host/files/progress_gate.hpp"
#include "tests/host/file_peer.hpp"
#include "tests/host/host_model_rig.hpp"
#include "tests/support/temporary_folder.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using testing::FilePeer;
using testing::filesHello;
using testing::HostRig;
using testing::ScriptedClient;

Bytes digestOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Sha256 hash;
  hash.update(ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  return hash.digest();
}

TEST(HostModelFiles, FileFromTheClientLandsInDownloadsAndOnTheClipboard) {
  HostRig t;
  t.model->setFileTransferEnabled(true);
  t.model->setClipboardEnabled(true);
  auto& client = t.activeSession(filesHello());
  EXPECT_EQ(client.last(MessageKind::accepted)->decode<SessionInfo>().fileTransfer, true);
  FilePeer peer(t, client);
  std::vector<std::string> statuses;
  t.model->onChange = [&] { statuses.push_back(t.model->state().fileTransferStatus); };

  const auto source = peer.file("notes.txt", 300'000);
  peer.session->send(source);
  peer.pump();

  const auto& s = t.model->state();
  ASSERT_TRUE(s.receivedFile) << s.fileTransferStatus;
  EXPECT_EQ(s.fileTransferStatus, HostModel::receivedText);
  EXPECT_EQ(s.receivedFile->filename(), "notes.txt");
  EXPECT_EQ(s.receivedFile->parent_path().parent_path(), t.fake.folders->downloads() / "ORVEL");
  EXPECT_EQ(digestOf(*s.receivedFile), digestOf(source));
  EXPECT_TRUE(std::find(statuses.begin(), statuses.end(), "notes.txt · 0%") != statuses.end());
  EXPECT_LE(statuses.size(), 110u);  // whole percents only
  EXPECT_EQ(t.fake.pasteboard->files(), std::vector<std::filesystem::path>{*s.receivedFile});
  ASSERT_TRUE(peer.last<FileTransferEvent::Sent>());

  // The host's own clipboard change is not sent to the client as text.
  t.advance(2s);
  EXPECT_EQ(client.count(MessageKind::clipboard), 0u);
}

TEST(HostModelFiles, SwitchingOffMidTransferCancelsItAndLeavesNothingBehind) {
  HostRig t;
  t.model->setFileTransferEnabled(true);
  auto& client = t.activeSession(filesHello());
  FilePeer peer(t, client);
  peer.session->send(peer.file("big.bin", 2'000'000));
  for (int i = 0; i < 40; ++i) {  // a few chunks
    t.run();
    for (; peer.seen < client.received.size(); ++peer.seen)
      if (client.received[peer.seen].kind == MessageKind::fileTransfer)
        peer.session->receive(client.received[peer.seen]);
    if (!peer.outgoing.empty()) {
      client.send(peer.outgoing.front());
      peer.outgoing.pop_front();
    }
  }
  ASSERT_NE(t.model->state().fileTransferStatus.find("big.bin · "), std::string::npos);
  t.model->setFileTransferEnabled(false);
  peer.pump();

  const auto capability =
      std::find_if(client.received.begin(), client.received.end(), [](const WireMessage& m) {
        return m.kind == MessageKind::fileTransfer &&
               FileTransferMessage::decode(m.payload).action ==
                   FileTransferMessage::Action::capability;
      });
  ASSERT_NE(capability, client.received.end());
  EXPECT_EQ(FileTransferMessage::decode(capability->payload).enabled, false);
  ASSERT_TRUE(peer.last<FileTransferEvent::Failed>());
  EXPECT_EQ(peer.last<FileTransferEvent::Failed>()->reason, HostModel::fileTransferTurnedOffText);
  EXPECT_FALSE(t.model->state().receivedFile);
  const auto folder = t.fake.folders->downloads() / "ORVEL";
  EXPECT_TRUE(!std::filesystem::exists(folder) || std::filesystem::is_empty(folder));
}

TEST(HostModelFiles, OfferThatWouldFillTheDiskIsRefused) {
  HostRig t(false);
  static constexpr std::uintmax_t freeBytes = 300ULL * 1024 * 1024;  // 44 MB beyond the margin
  t.freeSpace = [](const std::filesystem::path&) { return std::optional(freeBytes); };
  t.makeModel();
  t.model->setFileTransferEnabled(true);
  auto& client = t.activeSession(filesHello());
  FilePeer peer(t, client);
  // A sparse file: large on paper, nothing on disk.
  const auto path = peer.folder.path() / "movie.mkv";
  std::ofstream(path).close();
  std::filesystem::resize_file(path, 50'000'000);
  peer.session->send(path);
  peer.pump();
  ASSERT_TRUE(peer.last<FileTransferEvent::Failed>());
  const std::string expected =
      "Not enough free space for movie.mkv in Downloads/ORVEL: it needs 48 MB and 256 MB must "
      "stay free; 300 MB are free.";
  EXPECT_EQ(peer.last<FileTransferEvent::Failed>()->reason, expected);
  EXPECT_EQ(t.model->state().fileTransferStatus, expected);
}

TEST(HostModelFiles, SpaceRuleKeepsAMargin) {
  const std::uintmax_t mb = 1024 * 1024;
  EXPECT_FALSE(spaceRefusal("a", 100 * mb, 356 * mb));
  EXPECT_FALSE(spaceRefusal("a", 100 * mb, std::nullopt));
  const auto refusal = spaceRefusal("a.iso", 100 * mb, 356 * mb - 1);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(*refusal,
            "Not enough free space for a.iso in Downloads/ORVEL: it needs 100 MB and 256 MB must "
            "stay free; 355 MB are free.");
}

TEST(HostModelFiles, PasteFromMacSendsTheOneCopiedFile) {
  HostRig t;
  t.model->setFileTransferEnabled(true);
  auto& client = t.activeSession(filesHello());
  FilePeer peer(t, client);
  const auto a = peer.file("report.pdf", 70'000);
  const auto b = peer.file("other.pdf", 10);

  const std::vector<std::vector<std::filesystem::path>> refused = {{}, {a, b}};
  for (const auto& files : refused) {
    t.fake.pasteboard->copyFiles(files);
    const auto id = Uuid::random();
    client.send(FileTransferMessage(FileTransferMessage::Action::requestClipboard, id).wire());
    t.run();
    const auto reply = FileTransferMessage::decode(client.last(MessageKind::fileTransfer)->payload);
    EXPECT_EQ(reply.action, FileTransferMessage::Action::error);
    EXPECT_EQ(reply.id, id);
    EXPECT_EQ(reply.reason, HostModel::copyOneFileText);
  }

  t.fake.pasteboard->copyFiles({a});
  client.send(
      FileTransferMessage(FileTransferMessage::Action::requestClipboard, Uuid::random()).wire());
  peer.pump();
  ASSERT_TRUE(peer.last<FileTransferEvent::Received>());
  EXPECT_EQ(digestOf(peer.last<FileTransferEvent::Received>()->location), digestOf(a));
  EXPECT_EQ(t.model->state().fileTransferStatus, "Sent report.pdf to iPad.");
}

TEST(HostModelFiles, PasteFromMacIsAnsweredLaterAndOnlyInItsOwnSession) {
  HostRig t;
  t.model->setFileTransferEnabled(true);
  auto& first = t.activeSession(filesHello());
  t.fake.pasteboard->holdReads(true);
  const auto request = [&](ScriptedClient& client) {
    client.send(
        FileTransferMessage(FileTransferMessage::Action::requestClipboard, Uuid::random()).wire());
    t.run();
    return client.count(MessageKind::fileTransfer);
  };

  // The owner answers after the main executor has gone on.
  const auto before = request(first);
  ASSERT_EQ(t.fake.pasteboard->answerHeldReads(), 1u);
  t.run();
  EXPECT_EQ(first.count(MessageKind::fileTransfer), before + 1);

  // Answered once that session has ended and another has begun: neither hears of it.
  const auto asked = request(first);
  t.model->disconnect();
  t.run();
  auto& second = t.connect();
  second.sendJson(MessageKind::hello, filesHello());
  t.run();
  t.model->approveSession();
  t.run();
  ASSERT_TRUE(t.model->state().active);
  const auto secondBefore = second.count(MessageKind::fileTransfer);
  ASSERT_EQ(t.fake.pasteboard->answerHeldReads(), 1u);
  t.run();
  EXPECT_EQ(first.count(MessageKind::fileTransfer), asked);
  EXPECT_EQ(second.count(MessageKind::fileTransfer), secondBefore);
}

TEST(HostModelFiles, ProgressShowsWholePercentsOnce) {
  EXPECT_EQ(ProgressGate::percent(0, 0), 100);
  EXPECT_EQ(ProgressGate::percent(1, 3), 33);
  EXPECT_EQ(ProgressGate::percent(999, 1000), 99);
  ProgressGate gate;
  const std::tuple<const char*, std::int64_t, bool> steps[] = {
      {"a", 0, true},    {"a", 5, false},   {"a", 10, true}, {"a", 19, false},
      {"a", 1000, true}, {"b", 1000, true}, {"b", 0, true}};
  for (const auto& [name, done, admitted] : steps)
    EXPECT_EQ(gate.admit(name, done, 1000), admitted) << name << " " << done;
}

}  // namespace
}  // namespace orvel
