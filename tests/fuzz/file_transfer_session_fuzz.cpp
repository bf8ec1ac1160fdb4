// A file-transfer session driven by a fuzzed script of peer messages (raw payloads, and offers,
// chunks, acks, completes, cancels built around the transfer in progress) mixed with the
// owner's calls and jumps in virtual time, in a scratch receive folder.
//
// After every script, once the session is reset: no ".partial" is left anywhere, every file at
// a final name was reported `received`, and every `finished` sent matches one of those reports.
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "core/files/file_transfer_session.hpp"
#include "core/files/sha256.hpp"
#include "core/runtime/manual_executor.hpp"

namespace {

using namespace orvel;
using Action = FileTransferMessage::Action;
namespace fs = std::filesystem;

// Fields pulled from the fuzz input; zeros once it runs out.
struct Script {
  ByteView data;

  bool done() const { return data.empty(); }
  std::uint8_t byte() {
    if (data.empty()) return 0;
    const std::uint8_t b = data.front();
    data = data.subspan(1);
    return b;
  }
  std::uint64_t number(int width) {
    std::uint64_t n = 0;
    for (int i = 0; i < width; ++i) n = n << 8 | byte();
    return n;
  }
  Bytes bytes(std::size_t most) {
    const std::size_t length = std::min<std::size_t>(number(2) % (most + 1), data.size());
    Bytes out(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length));
    data = data.subspan(length);
    return out;
  }
};

struct Scratch {
  fs::path root;
  fs::path source;
  Scratch() {
    char pattern[] = "/tmp/orvel-session-fuzz-XXXXXX";
    if (!::mkdtemp(pattern)) std::abort();
    root = pattern;
    source = root / "source.bin";
    std::ofstream(source, std::ios::binary) << std::string(100'000, 's');
  }
  ~Scratch() { fs::remove_all(root); }
};

const Scratch& scratch() {
  static const Scratch instance;
  return instance;
}

const Uuid kIDs[4] = {*Uuid::parse("11111111-1111-4111-8111-111111111111"),
                      *Uuid::parse("22222222-2222-4222-8222-222222222222"),
                      *Uuid::parse("33333333-3333-4333-8333-333333333333"),
                      *Uuid::parse("44444444-4444-4444-8444-444444444444")};

const char* const kNames[8] = {
    "a.bin", "report.pdf", "..", ".partial", "a/b", "x:y", "r\xC3\xA9sum\xC3\xA9.txt", "tab\there"};

FileTransferMessage message(Action action, const Uuid& id) {
  return FileTransferMessage(action, id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path downloads = scratch().root / "Downloads";
  auto executor = std::make_shared<ManualExecutor>();
  std::vector<FileTransferMessage> sent;
  std::vector<FileTransferEvent> events;
  auto session = FileTransferSession::create(
      executor, downloads, 45,
      [&](WireMessage wire) {
        if (wire.kind != MessageKind::fileTransfer ||
            wire.payload.size() > FileTransferMessage::maximumWireSize)
          std::abort();
        sent.push_back(FileTransferMessage::decode(wire.payload));
      },
      [&](FileTransferEvent event) { events.push_back(std::move(event)); });

  // Peer messages go through wire() like real ones; a fuzzed text that is not UTF-8 cannot.
  const auto fromPeer = [&](const FileTransferMessage& m) {
    try {
      session->receive(m.wire());
    } catch (const JsonError&) {
    }
  };

  Script script{ByteView(data, size)};
  Uuid incoming = kIDs[0];  // the peer's latest offer
  Sha256 delivered;         // what the peer has sent of it in order
  std::int64_t deliveredOffset = 0;
  const auto outgoing = [&]() -> Uuid {  // our latest offer
    for (auto it = sent.rbegin(); it != sent.rend(); ++it)
      if (it->action == Action::offer) return it->id;
    return kIDs[1];
  };
  const auto expectedAck = [&]() -> std::optional<std::int64_t> {
    for (auto it = sent.rbegin(); it != sent.rend(); ++it)
      if (it->action == Action::chunk)
        return *it->offset + static_cast<std::int64_t>(it->bytes->size());
    return std::nullopt;
  };

  for (int step = 0; step < 64 && !script.done(); ++step) {
    const std::uint8_t op = script.byte();
    const std::uint8_t flags = script.byte();
    switch (op % 12) {
      case 0:
        session->receive(WireMessage(MessageKind::fileTransfer, script.bytes(4'096)));
        break;
      case 1: {
        incoming = kIDs[flags & 3];
        std::string name = flags & 4 ? textOf(script.bytes(200)) : kNames[(flags >> 3) & 7];
        std::int64_t offered = static_cast<std::int64_t>(script.number(3));
        if (flags & 0x40) offered = FileOffer::maximumSize + 1 - offered;
        fromPeer(FileTransferMessage(Action::offer, incoming, FileOffer{incoming, name, offered}));
        delivered = Sha256();
        deliveredOffset = 0;
        break;
      }
      case 2:
        session->accept(flags & 1 ? kIDs[(flags >> 1) & 3] : incoming);
        break;
      case 3: {
        const std::size_t length =
            flags & 1 ? 65'536 + ((flags >> 1) & 1) : script.number(2) % 4'097;
        const Bytes bytes(length, static_cast<std::uint8_t>(script.byte()));
        const std::int64_t offset =
            flags & 4 ? deliveredOffset : static_cast<std::int64_t>(script.number(4));
        const Uuid id = flags & 8 ? kIDs[(flags >> 4) & 3] : incoming;
        fromPeer(FileTransferMessage(Action::chunk, id, std::nullopt, offset, bytes));
        if (offset == deliveredOffset && id == incoming) {
          delivered.update(bytes);
          deliveredOffset += static_cast<std::int64_t>(length);
        }
        break;
      }
      case 4: {
        const std::int64_t offset =
            flags & 1 ? deliveredOffset : static_cast<std::int64_t>(script.number(4));
        Bytes digest = flags & 2 ? delivered.digest() : script.bytes(40);
        if (flags & 4 && !digest.empty()) digest[flags % digest.size()] ^= 1;
        fromPeer(FileTransferMessage(Action::complete, incoming, std::nullopt, offset, std::nullopt,
                                     digest));
        break;
      }
      case 5: {
        FileTransferMessage ack =
            message(Action::ack, flags & 1 ? kIDs[(flags >> 1) & 3] : outgoing());
        if (flags & 8)
          ack.offset = flags & 16 ? expectedAck().value_or(0) + 1 : expectedAck();
        else if (!(flags & 32))
          ack.offset = expectedAck();
        fromPeer(ack);
        break;
      }
      case 6:
        fromPeer(message(flags & 1 ? Action::finished : Action::accept,
                         flags & 2 ? kIDs[(flags >> 2) & 3] : outgoing()));
        break;
      case 7: {
        FileTransferMessage end =
            message(flags & 1 ? Action::error : Action::cancel, flags & 2 ? incoming : outgoing());
        if (flags & 4) end.reason = textOf(script.bytes(300));
        fromPeer(end);
        break;
      }
      case 8:
        session->send(flags & 1 ? scratch().source : scratch().root / "missing",
                      flags & 2 ? std::optional<Uuid>(kIDs[3]) : std::nullopt);
        break;
      case 9:
        session->cancel(textOf(script.bytes(300)));
        break;
      case 10:
        session->reset();
        break;
      case 11:
        executor->advance(std::chrono::seconds(flags));
        break;
    }
    executor->runUntilIdle();
  }

  session->reset();
  executor->runUntilIdle();

  std::set<fs::path> received;
  for (const auto& event : events)
    if (const auto* r = event.as<FileTransferEvent::Received>()) received.insert(r->location);
  std::size_t finished = 0;
  for (const auto& m : sent) finished += m.action == Action::finished;
  if (finished != received.size()) std::abort();
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(downloads, error); !error && it != fs::end(it);
       it.increment(error)) {
    if (it->path().filename() == ".partial") std::abort();
    if (!it->is_directory() && !received.count(it->path())) std::abort();
  }
  fs::remove_all(downloads);
  return 0;
}
