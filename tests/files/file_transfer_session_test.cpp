#include "core/files/file_transfer_session.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include "core/protocol/frame_parser.hpp"
#include "core/runtime/manual_executor.hpp"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Action = FileTransferMessage::Action;
using Messages = std::vector<FileTransferMessage>;

constexpr const char* kInvalid = "Invalid ORVEL message";
constexpr const char* kTimedOut = "File transfer timed out. Try again.";
constexpr const char* kChanged = "The file changed while sending. Try again.";
constexpr const char* kVerification = "File verification failed. Nothing was saved.";

Bytes randomBytes(std::size_t size, unsigned seed = 7) {
  std::mt19937 random(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(random());
  return out;
}

// Independent of the session's incremental hash: one EVP call over the whole buffer.
Bytes sha256(const Bytes& data) {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &length, EVP_sha256(), nullptr);
  out.resize(length);
  return out;
}

Bytes contentOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, const Bytes& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(content.data()),
            static_cast<std::streamsize>(content.size()));
}

// Every entry below dir, relative and sorted; empty when dir does not exist.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(dir, error); !error && it != fs::end(it);
       it.increment(error))
    out.push_back(it->path().lexically_relative(dir).string());
  std::sort(out.begin(), out.end());
  return out;
}

Messages only(const Messages& messages, Action action) {
  Messages out;
  std::copy_if(messages.begin(), messages.end(), std::back_inserter(out),
               [action](const auto& m) { return m.action == action; });
  return out;
}

// One end of the link: a session, what it reported and what it put on the wire.
struct Peer {
  std::shared_ptr<FileTransferSession> session;
  fs::path downloads;
  std::vector<FileTransferEvent> events;
  Messages sent;
  bool acceptOffers = true;  // like the host with file transfer switched on
  // Rewrites what this side transmits before the other side gets it: may drop or repeat.
  std::function<Messages(const FileTransferMessage&)> tamper;
  FrameParser parser;  // of the frames arriving here

  std::vector<std::string> failures() const {
    std::vector<std::string> out;
    for (const auto& e : events)
      if (const auto* f = e.as<FileTransferEvent::Failed>()) out.push_back(f->reason);
    return out;
  }
};

// Two sessions back to back on one manual executor: each one's transmit is encoded to frame
// bytes and parsed again into the other's receive.
class FileTransferPair : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orvel-files-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
    sender.downloads = root / "sender" / "Downloads" / "ORVEL";
    receiver.downloads = root / "receiver" / "Downloads" / "ORVEL";
    fs::create_directories(root / "outbox");
    connect(sender, receiver);
    connect(receiver, sender);
  }

  void TearDown() override {
    sender.session.reset();
    receiver.session.reset();
    fs::remove_all(root);
  }

  void connect(Peer& from, Peer& to) {
    from.session = FileTransferSession::create(
        executor, from.downloads, 45,
        [this, &from, &to](WireMessage wire) { deliver(from, to, std::move(wire)); },
        [&from](FileTransferEvent event) {
          if (const auto* offered = event.as<FileTransferEvent::Offered>();
              offered && from.acceptOffers)
            from.session->accept(offered->offer.id);
          from.events.push_back(std::move(event));
        });
  }

  static void deliver(Peer& from, Peer& to, WireMessage wire) {
    const auto message = wire.decode<FileTransferMessage>();
    from.sent.push_back(message);
    std::vector<WireMessage> out;
    if (from.tamper) {
      for (const auto& m : from.tamper(message)) out.push_back(m.wire());
    } else {
      out.push_back(std::move(wire));
    }
    for (const auto& w : out) {
      for (auto& m : to.parser.append(w.encoded()))
        if (to.session) to.session->receive(std::move(m));
    }
  }

  fs::path outbox(const std::string& name, const Bytes& content) {
    const fs::path path = root / "outbox" / name;
    writeFile(path, content);
    return path;
  }

  void run() { executor->runUntilIdle(); }
  void advance(Nanos delta) { executor->advance(delta); }

  Uuid offerID() const { return only(sender.sent, Action::offer).at(0).id; }
  fs::path transferFolder() const { return receiver.downloads / offerID().text(); }

  // Neither a ".partial" nor the final file: only the transfer's own folder stays behind.
  void expectNothingSaved() const {
    EXPECT_EQ(listing(receiver.downloads), std::vector<std::string>{offerID().text()});
  }

  std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
  fs::path root;
  Peer sender;
  Peer receiver;
};

// --- whole transfers ---

class FileTransferSizes : public FileTransferPair,
                          public ::testing::WithParamInterface<std::size_t> {};

TEST_P(FileTransferSizes, FileArrivesByteForByteInChunksOfAtMost65536) {
  const std::size_t size = GetParam();
  const Bytes content = randomBytes(size);
  sender.session->send(outbox("report.bin", content));
  run();

  ASSERT_TRUE(sender.failures().empty()) << sender.failures().front();
  ASSERT_TRUE(receiver.failures().empty()) << receiver.failures().front();
  const fs::path stored = transferFolder() / "report.bin";
  ASSERT_FALSE(receiver.events.empty());
  EXPECT_EQ(receiver.events.back(), FileTransferEvent::received(stored));
  EXPECT_EQ(sender.events.back(), FileTransferEvent::sent("report.bin"));
  EXPECT_TRUE(contentOf(stored) == content);
  EXPECT_EQ(listing(receiver.downloads),
            (std::vector<std::string>{offerID().text(), offerID().text() + "/report.bin"}));

  const Messages chunks = only(sender.sent, Action::chunk);
  ASSERT_EQ(chunks.size(), (size + 65'535) / 65'536);
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    EXPECT_EQ(chunks[i].offset, static_cast<std::int64_t>(i * 65'536));
    EXPECT_EQ(chunks[i].bytes->size(), std::min<std::size_t>(65'536, size - i * 65'536));
  }
  const Messages completes = only(sender.sent, Action::complete);
  ASSERT_EQ(completes.size(), 1u);
  EXPECT_EQ(completes[0].offset, static_cast<std::int64_t>(size));
  EXPECT_EQ(completes[0].digest, sha256(content));
  EXPECT_EQ(only(receiver.sent, Action::ack).size(), chunks.size());
  EXPECT_EQ(receiver.events.at(receiver.events.size() - 2),
            FileTransferEvent::progress("report.bin", static_cast<std::int64_t>(size),
                                        static_cast<std::int64_t>(size)));

  // Success stops both inactivity timers: nothing is left to fire.
  EXPECT_EQ(executor->pendingCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FileTransferSizes,
                         ::testing::Values(0, 1, 65'536, 65'537, 20 * 1024 * 1024),
                         [](const auto& suite) { return std::to_string(suite.param) + "Bytes"; });

TEST_F(FileTransferPair, EmptyFileGoesStraightFromAcceptToComplete) {
  sender.session->send(outbox("empty.txt", {}));
  run();
  std::vector<Action> actions;
  for (const auto& m : sender.sent) actions.push_back(m.action);
  EXPECT_EQ(actions, (std::vector<Action>{Action::offer, Action::complete}));
  EXPECT_EQ(base64::encode(*sender.sent.back().digest),
            "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");  // SHA-256 of nothing
  EXPECT_EQ(receiver.events.back(), FileTransferEvent::received(transferFolder() / "empty.txt"));
}

TEST_F(FileTransferPair, AcknowledgementWithoutOffsetBeforeTheFirstChunkStartsSending) {
  receiver.tamper = [](const FileTransferMessage& m) {
    if (m.action != Action::accept) return Messages{m};
    return Messages{FileTransferMessage(Action::ack, m.id)};
  };
  const Bytes content = randomBytes(70'000);
  sender.session->send(outbox("a.bin", content));
  run();
  EXPECT_TRUE(contentOf(transferFolder() / "a.bin") == content);
  EXPECT_EQ(sender.events.back(), FileTransferEvent::sent("a.bin"));
}

// --- a transfer that goes wrong on the wire ---

struct Tampering {
  const char* name;
  std::function<Messages(const FileTransferMessage&)> tamper;  // on what the sender transmits
  const char* reason;
};

class TamperedTransfer : public FileTransferPair,
                         public ::testing::WithParamInterface<Tampering> {};

TEST_P(TamperedTransfer, EndsWithTheReasonOnBothSidesAndSavesNothing) {
  sender.tamper = GetParam().tamper;
  sender.session->send(outbox("data.bin", randomBytes(100'000)));
  run();
  EXPECT_EQ(receiver.failures(), std::vector<std::string>{GetParam().reason});
  EXPECT_EQ(sender.failures(), std::vector<std::string>{GetParam().reason});
  EXPECT_EQ(only(receiver.sent, Action::cancel).size(), 1u);
  EXPECT_TRUE(only(receiver.sent, Action::finished).empty());
  expectNothingSaved();
  EXPECT_EQ(executor->pendingCount(), 0u);
}

Messages flipOneDigestBit(const FileTransferMessage& m) {
  if (m.action != Action::complete) return {m};
  FileTransferMessage changed = m;
  changed.digest->at(17) ^= 0x04;
  return {changed};
}

Messages repeatFirstChunk(const FileTransferMessage& m) {
  if (m.action == Action::chunk && m.offset == 0) return {m, m};
  return {m};
}

Messages overrunTheOfferedSize(const FileTransferMessage& m) {
  if (m.action != Action::chunk || m.offset == 0) return {m};
  FileTransferMessage changed = m;
  changed.bytes->push_back(0);
  return {changed};
}

Messages completeBeforeTheLastChunk(const FileTransferMessage& m) {
  if (m.action != Action::chunk || m.offset == 0) return {m};
  return {FileTransferMessage(Action::complete, m.id, std::nullopt, 100'000, std::nullopt,
                              Bytes(32, 0))};
}

INSTANTIATE_TEST_SUITE_P(
    Wire, TamperedTransfer,
    ::testing::Values(Tampering{"DigestOneBitOff", flipOneDigestBit, kVerification},
                      Tampering{"DuplicateChunk", repeatFirstChunk, kInvalid},
                      Tampering{"ChunkPastTheOfferedSize", overrunTheOfferedSize, kInvalid},
                      Tampering{"CompleteBeforeTheLastByte", completeBeforeTheLastChunk,
                                kVerification}),
    [](const auto& suite) { return std::string(suite.param.name); });

TEST_F(FileTransferPair, SourceFileThatGrowsOrShrinksWhileSendingCancelsTheTransfer) {
  const struct {
    const char* what;
    std::size_t sizeAfterFirstChunk;
    std::vector<std::size_t> chunkSizes;
  } cases[] = {
      {"grows", 100'010, {65'536, 34'464}},
      {"shrinks", 70'000, {65'536, 4'464}},  // the short read still goes out as a chunk
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sender.sent.clear();
    sender.events.clear();
    receiver.events.clear();
    const fs::path source = outbox(std::string(c.what) + ".bin", randomBytes(100'000));
    sender.tamper = [&](const FileTransferMessage& m) {
      if (m.action == Action::chunk && m.offset == 0)
        fs::resize_file(source, c.sizeAfterFirstChunk);
      return Messages{m};
    };
    sender.session->send(source);
    run();
    EXPECT_EQ(sender.failures(), std::vector<std::string>{kChanged});
    EXPECT_EQ(receiver.failures(), std::vector<std::string>{kChanged});
    std::vector<std::size_t> sizes;
    for (const auto& m : only(sender.sent, Action::chunk)) sizes.push_back(m.bytes->size());
    EXPECT_EQ(sizes, c.chunkSizes);
    EXPECT_TRUE(listing(transferFolder()).empty());
  }
}

// --- cancel, reset, time-out ---

TEST_F(FileTransferPair, EitherSideCancelsAndThePeerGetsTheReasonCutTo160Characters) {
  const std::string reason(200, 'r');
  for (Peer* canceller : {&sender, &receiver}) {
    SCOPED_TRACE(canceller == &sender ? "sender cancels" : "receiver cancels");
    Peer& other = canceller == &sender ? receiver : sender;
    sender.sent.clear();
    sender.events.clear();
    receiver.events.clear();
    // Cancel while the second chunk is on its way.
    sender.tamper = [&](const FileTransferMessage& m) {
      if (m.action == Action::chunk && m.offset == 65'536) canceller->session->cancel(reason);
      return Messages{m};
    };
    sender.session->send(outbox("big.bin", randomBytes(300'000)));
    run();
    EXPECT_EQ(canceller->failures(), std::vector<std::string>{reason});
    EXPECT_EQ(other.failures(), std::vector<std::string>{reason.substr(0, 160)});
    EXPECT_TRUE(listing(transferFolder()).empty());
    EXPECT_EQ(executor->pendingCount(), 0u);
  }
}

TEST_F(FileTransferPair, CancelForAnotherTransferChangesNothing) {
  const Bytes content = randomBytes(100'000);
  sender.tamper = [&](const FileTransferMessage& m) {
    if (m.action == Action::chunk && m.offset == 0)
      receiver.session->receive(FileTransferMessage(Action::cancel, Uuid::random(), std::nullopt,
                                                    std::nullopt, std::nullopt, std::nullopt,
                                                    std::nullopt, "not you")
                                    .wire());
    return Messages{m};
  };
  sender.session->send(outbox("a.bin", content));
  run();
  EXPECT_TRUE(receiver.failures().empty());
  EXPECT_TRUE(contentOf(transferFolder() / "a.bin") == content);
}

TEST_F(FileTransferPair, CancelWithoutATransferReportsFailureAndSendsNothing) {
  sender.session->cancel("Nothing to stop.");
  run();
  EXPECT_EQ(sender.failures(), std::vector<std::string>{"Nothing to stop."});
  EXPECT_TRUE(sender.sent.empty());
}

TEST_F(FileTransferPair, ResetOrDroppingTheReceiverRemovesTheStagingFileSilently) {
  for (const bool drop : {false, true}) {
    SCOPED_TRACE(drop ? "dropped" : "reset");
    bool resetDone = false;
    sender.tamper = [&](const FileTransferMessage& m) {
      if (m.action == Action::chunk && m.offset == 65'536) {
        EXPECT_TRUE(fs::exists(transferFolder() / ".partial"));
        if (drop) {
          receiver.session.reset();
        } else {
          receiver.session->reset([&] { resetDone = true; });
        }
      }
      return Messages{m};
    };
    sender.sent.clear();
    receiver.events.clear();
    receiver.sent.clear();
    sender.session->send(outbox("big.bin", randomBytes(300'000)));
    run();
    EXPECT_EQ(resetDone, !drop);
    EXPECT_TRUE(receiver.failures().empty());
    EXPECT_TRUE(only(receiver.sent, Action::cancel).empty());
    EXPECT_TRUE(listing(transferFolder()).empty());
    // The sender hears nothing more and gives up by itself.
    advance(45s);
    EXPECT_EQ(sender.failures().back(), kTimedOut);
  }
}

TEST_F(FileTransferPair, UnansweredOfferTimesOutAfter45Seconds) {
  receiver.acceptOffers = false;
  sender.session->send(outbox("a.bin", randomBytes(10)));
  run();
  advance(44'999ms);
  EXPECT_TRUE(sender.failures().empty());
  EXPECT_TRUE(receiver.failures().empty());
  advance(1ms);
  EXPECT_EQ(sender.failures(), std::vector<std::string>{kTimedOut});
  EXPECT_EQ(receiver.failures(), std::vector<std::string>{kTimedOut});
  // The offer is gone: a late answer from the user does nothing.
  receiver.session->accept(offerID());
  run();
  EXPECT_TRUE(only(receiver.sent, Action::accept).empty());
  EXPECT_FALSE(fs::exists(receiver.downloads));
}

TEST_F(FileTransferPair, WrongAcknowledgementIsIgnoredUntilTheTimeOutFromTheLastStep) {
  receiver.acceptOffers = false;
  receiver.tamper = [](const FileTransferMessage& m) {
    FileTransferMessage changed = m;
    if (m.action == Action::ack) *changed.offset += 1;
    return Messages{changed};
  };
  sender.session->send(outbox("a.bin", randomBytes(100'000)));
  run();
  advance(30s);
  receiver.session->accept(offerID());  // re-arms both timers
  run();
  EXPECT_EQ(only(sender.sent, Action::chunk).size(), 1u);
  advance(44'900ms);
  EXPECT_EQ(only(sender.sent, Action::chunk).size(), 1u);
  EXPECT_TRUE(sender.failures().empty());
  EXPECT_TRUE(receiver.failures().empty());
  advance(100ms);
  EXPECT_EQ(sender.failures(), std::vector<std::string>{kTimedOut});
  EXPECT_EQ(receiver.failures(), std::vector<std::string>{kTimedOut});
  expectNothingSaved();
}

// --- one transfer at a time ---

TEST_F(FileTransferPair, SendWhileBusyAnswersTheRequestAndLeavesTheTransferAlone) {
  receiver.acceptOffers = false;
  const Bytes content = randomBytes(1'000);
  sender.session->send(outbox("first.bin", content));
  run();
  const Uuid request = Uuid::random();
  sender.session->send(outbox("second.bin", randomBytes(10)), request);
  run();
  EXPECT_EQ(sender.failures(),
            std::vector<std::string>{"Finish or cancel the current transfer first."});
  EXPECT_EQ(sender.sent.back(),
            FileTransferMessage(Action::error, request, std::nullopt, std::nullopt, std::nullopt,
                                std::nullopt, std::nullopt, "Another transfer is active."));
  EXPECT_TRUE(receiver.failures().empty());  // an error for an id it does not know

  receiver.session->accept(offerID());
  run();
  EXPECT_TRUE(contentOf(transferFolder() / "first.bin") == content);
}

TEST_F(FileTransferPair, SecondOfferIsRefusedWhileOneIsPending) {
  receiver.acceptOffers = false;
  const Bytes content = randomBytes(1'000);
  sender.session->send(outbox("first.bin", content));
  run();
  const FileOffer second{Uuid::random(), "second.bin", 10};
  receiver.session->receive(FileTransferMessage(Action::offer, second.id, second).wire());
  run();
  EXPECT_EQ(receiver.sent.back(),
            FileTransferMessage(Action::error, second.id, std::nullopt, std::nullopt, std::nullopt,
                                std::nullopt, std::nullopt, "Another transfer is active."));
  EXPECT_EQ(receiver.events.size(), 1u);  // only the first `offered`
  EXPECT_TRUE(sender.failures().empty());

  receiver.session->accept(offerID());
  run();
  EXPECT_TRUE(contentOf(transferFolder() / "first.bin") == content);
}

TEST_F(FileTransferPair, InvalidSecondOfferCancelsThePendingOne) {
  receiver.acceptOffers = false;
  sender.session->send(outbox("first.bin", randomBytes(10)));
  run();
  const FileOffer bad{Uuid::random(), "..", 10};
  receiver.session->receive(FileTransferMessage(Action::offer, bad.id, bad).wire());
  run();
  EXPECT_EQ(receiver.failures(), std::vector<std::string>{kInvalid});
  EXPECT_EQ(sender.failures(), std::vector<std::string>{kInvalid});
}

// --- what reaches the disk ---

TEST_F(FileTransferPair, UnsafeOffersNeverTouchTheDisk) {
  const Uuid id = Uuid::random();
  const auto offer = [&](std::string name, std::int64_t size) {
    return FileTransferMessage(Action::offer, id, FileOffer{id, std::move(name), size});
  };
  const struct {
    const char* what;
    FileTransferMessage message;
  } cases[] = {
      {"parent folder", offer("..", 1)},
      {"climbs out", offer("../escape.txt", 1)},
      {"staging name", offer(".partial", 1)},
      {"slash", offer("a/b", 1)},
      {"backslash", offer("a\\b", 1)},
      {"colon", offer("c:d", 1)},
      {"empty name", offer("", 1)},
      {"control character", offer("tab\there", 1)},
      {"181 bytes", offer(std::string(181, 'n'), 1)},
      {"negative size", offer("a.bin", -1)},
      {"over 256 MiB", offer("a.bin", 268'435'457)},
      {"offer id differs",
       FileTransferMessage(Action::offer, id, FileOffer{Uuid::random(), "a", 1})},
      {"no offer", FileTransferMessage(Action::offer, id)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    receiver.events.clear();
    receiver.session->receive(c.message.wire());
    run();
    EXPECT_EQ(receiver.failures(), std::vector<std::string>{kInvalid});
  }
  EXPECT_TRUE(receiver.sent.empty());
  EXPECT_FALSE(fs::exists(receiver.downloads));
}

TEST_F(FileTransferPair, ReceiveFolderThatIsASymbolicLinkIsRefused) {
  const fs::path elsewhere = root / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(receiver.downloads.parent_path());
  fs::create_directory_symlink(elsewhere, receiver.downloads);
  sender.session->send(outbox("a.bin", randomBytes(10)));
  run();
  EXPECT_EQ(receiver.failures(), std::vector<std::string>{"Choose a regular receive folder."});
  EXPECT_EQ(sender.failures(), std::vector<std::string>{"Choose a regular receive folder."});
  EXPECT_TRUE(listing(elsewhere).empty());
}

TEST_F(FileTransferPair, ExistingTransferFolderIsNeverReused) {
  // A peer choosing an id that already has a folder cannot make us write into it.
  const Uuid id = Uuid::random();
  const fs::path victim = root / "victim";
  writeFile(victim, bytesOf("keep me"));
  fs::create_directories(receiver.downloads / id.text());
  fs::create_symlink(victim, receiver.downloads / id.text() / ".partial");
  receiver.session->receive(
      FileTransferMessage(Action::offer, id, FileOffer{id, "a.bin", 1}).wire());
  run();
  ASSERT_EQ(receiver.failures().size(), 1u);
  EXPECT_EQ(receiver.failures()[0], "Could not create the transfer folder: File exists");
  EXPECT_EQ(textOf(contentOf(victim)), "keep me");
}

TEST_F(FileTransferPair, AnythingAtTheFinalNameIsLeftAloneAndNothingIsSaved) {
  const fs::path victim = root / "victim";
  for (const bool asLink : {false, true}) {
    SCOPED_TRACE(asLink ? "symbolic link" : "regular file");
    sender.sent.clear();
    receiver.events.clear();
    writeFile(victim, bytesOf("keep me"));
    fs::path planted;
    sender.tamper = [&](const FileTransferMessage& m) {
      if (m.action == Action::complete) {
        planted = transferFolder() / "a.bin";
        if (asLink) {
          fs::create_symlink(victim, planted);
        } else {
          writeFile(planted, bytesOf("theirs"));
        }
      }
      return Messages{m};
    };
    sender.session->send(outbox("a.bin", randomBytes(1'000)));
    run();
    ASSERT_EQ(receiver.failures().size(), 1u);
    EXPECT_EQ(receiver.failures()[0], "Could not save the received file: File exists");
    EXPECT_EQ(textOf(contentOf(victim)), "keep me");
    EXPECT_EQ(textOf(contentOf(planted)), asLink ? "keep me" : "theirs");
    EXPECT_EQ(listing(transferFolder()), std::vector<std::string>{"a.bin"});
  }
}

TEST_F(FileTransferPair, SendRefusesWhatItCannotOfferAndAnswersTheRequest) {
  const fs::path dir = root / "outbox";
  fs::create_directories(dir / "folder");
  writeFile(dir / "real.txt", bytesOf("x"));
  fs::create_symlink(dir / "real.txt", dir / "link.txt");
  ::mkfifo((dir / "pipe").c_str(), 0600);
  writeFile(dir / ".hidden", bytesOf("x"));
  writeFile(dir / "huge.bin", {});
  fs::resize_file(dir / "huge.bin", 268'435'457);  // sparse: costs no disk
  const struct {
    const char* what;
    fs::path path;
    std::string text;
  } cases[] = {
      {"relative path", "real.txt", "Choose a local file from Files or Finder."},
      {"folder", dir / "folder", "Choose one regular file. Zip folders before sending."},
      {"symbolic link", dir / "link.txt", "Choose one regular file. Zip folders before sending."},
      {"fifo", dir / "pipe", "Choose one regular file. Zip folders before sending."},
      {"missing", dir / "missing.txt",
       "Could not open the selected file: No such file or directory"},
      {"over 256 MiB", dir / "huge.bin", "Files must be 256 MB or smaller."},
      {"hidden name", dir / ".hidden", "This file name is not supported. Rename it and try again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sender.events.clear();
    sender.sent.clear();
    const Uuid request = Uuid::random();
    sender.session->send(c.path, request);
    sender.session->send(c.path);
    run();
    EXPECT_EQ(sender.failures(), (std::vector<std::string>{c.text, c.text}));
    // Only the request gets an answer; no offer ever goes out.
    EXPECT_EQ(sender.sent,
              Messages{FileTransferMessage(Action::error, request, std::nullopt, std::nullopt,
                                           std::nullopt, std::nullopt, std::nullopt, c.text)});
  }
  EXPECT_EQ(executor->pendingCount(), 0u);
}

// --- what the session reads from the wire ---

TEST_F(FileTransferPair, IgnoresOtherKindsAndOversizedPayloadsButCancelsOnMalformedOnes) {
  receiver.acceptOffers = false;
  sender.session->send(outbox("a.bin", randomBytes(10)));
  run();
  receiver.session->receive(WireMessage(MessageKind::clipboard, bytesOf("{}")));
  receiver.session->receive(WireMessage(MessageKind::fileTransfer, Bytes(98'305, ' ')));
  run();
  EXPECT_TRUE(receiver.failures().empty());

  receiver.session->receive(WireMessage(MessageKind::fileTransfer, bytesOf(R"({"action":"ack"})")));
  run();
  ASSERT_EQ(receiver.failures().size(), 1u);
  EXPECT_EQ(sender.failures(), receiver.failures());  // the pending offer was cancelled
}

}  // namespace
}  // namespace orvel
