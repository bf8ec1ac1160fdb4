// The reference client fed arbitrary messages from a host it connected to: every kind, any
// payload, in any order, before and after accepted, with file transfer asked for. Nothing may
// crash, hang or keep growing; the session is closed and a fresh one starts for the next input.
// Input: message records (tests/fuzz/message_records.hpp).
#include <asio/io_context.hpp>
#include <cstddef>
#include <cstdint>

#include "apps/client/client_session.hpp"
#include "core/runtime/clock.hpp"
#include "core/security/scripted_connection.hpp"
#include "tests/fuzz/message_records.hpp"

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

  forEachMessageRecord(data, size, [&](MessageRecord record) {
    if (!client.connection->hasPendingReceive()) return false;
    client.connection->deliver(record.message.encoded());
    client.settle();
    // The clock estimate and the decoder's ages see time pass.
    client.clock->advance(std::chrono::milliseconds(record.pause * 4));
    return true;
  });
  session->close();
  client.settle();
  session.reset();
  client.connection.reset();
  client.settle();
  return 0;
}
