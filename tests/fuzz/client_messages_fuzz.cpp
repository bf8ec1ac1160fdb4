// The reference client fed arbitrary messages from a host it connected to: every kind, any
// payload, in any order, before and after accepted, with file transfer asked for. Nothing may
// crash, hang or keep growing; the session is closed and a fresh one starts for the next input.
// Input: repeated records of kind byte, 16-bit big-endian length, payload.
#include <asio/io_context.hpp>
#include <cstddef>
#include <cstdint>

#include "apps/client/client_session.hpp"
#include "core/runtime/clock.hpp"
#include "core/security/scripted_connection.hpp"

namespace orvel {
namespace {

struct Client {
  // Runs what is ready and reports every send as done until nothing moves.
  void settle() {
    for (int round = 0; round < 100; ++round) {
      context.restart();
      std::size_t progress = context.poll();
      while (connection && connection->completeSend()) ++progress;
      if (progress == 0) break;
    }
  }

  asio::io_context context;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<ScriptedConnection> connection;
};

}  // namespace
}  // namespace orvel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvel;
  static Client client;
  ClientConfig config;
  config.secret = Bytes(32, 7);
  config.fileTransfer = true;
  auto session = ClientSession::create(client.context, config, client.clock, [] {
    client.connection = ScriptedConnection::create();
    return client.connection;
  });
  session->start();
  client.settle();
  client.connection->reportState(ConnectionState::ready);
  client.settle();

  std::size_t at = 0;
  while (at + 3 <= size) {
    const auto kind = static_cast<MessageKind>(1 + data[at] % 18);
    const std::size_t length =
        std::min<std::size_t>((data[at + 1] << 8) | data[at + 2], size - at - 3);
    const auto pause = std::chrono::milliseconds(data[at] * 4);
    const Bytes payload(data + at + 3, data + at + 3 + length);
    at += 3 + length;
    if (!client.connection->hasPendingReceive()) break;
    client.connection->deliver(WireMessage(kind, payload).encoded());
    client.settle();
    // The clock estimate and the decoder's ages see time pass.
    client.clock->advance(pause);
  }
  session->close();
  client.settle();
  session.reset();
  client.connection.reset();
  client.settle();
  return 0;
}
