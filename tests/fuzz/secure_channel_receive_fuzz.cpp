// SecureChannel driven by arbitrary input on virtual time: received chunks of any content and
// cut, interleaved with sends, processed reports, closes and passing time. Whatever arrives,
// the channel must close at most once, deliver nothing after closing, keep at most 128 control
// frames unprocessed and never report video ready once closed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/runtime/manual_executor.hpp"
#include "core/security/scripted_connection.hpp"
#include "core/security/secure_channel.hpp"

using namespace orvel;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto executor = std::make_shared<ManualExecutor>();
  auto connection = ScriptedConnection::create();
  auto channel = SecureChannel::create(connection, executor);
  int closes = 0;
  bool closedSeen = false;
  channel->onMessage = [&](WireMessage) { check(!closedSeen); };
  channel->onClose = [&] {
    ++closes;
    closedSeen = true;
  };
  channel->start(12);
  executor->runUntilIdle();
  connection->reportState(ConnectionState::ready);
  executor->runUntilIdle();

  std::size_t at = 0;
  while (at < size) {
    const std::uint8_t op = data[at++];
    if (op < 200) {  // a received chunk of op + 1 bytes (or what is left)
      const std::size_t length = std::min<std::size_t>(op + 1u, size - at);
      connection->deliver(Bytes(data + at, data + at + length));
      at += length;
    } else if (op < 215) {
      channel->send(WireMessage(MessageKind::input, Bytes(op - 200u, 1)));
    } else if (op < 225) {
      channel->send(WireMessage(MessageKind::video, Bytes(op * 10u, 2)));
    } else if (op < 240) {
      connection->completeSend();
    } else if (op < 244) {
      connection->completeSend(ConnectionError{"Broken pipe"});
    } else if (op < 246) {
      connection->deliver({}, true);
    } else if (op < 248) {
      channel->close();
    } else {
      executor->advance(std::chrono::seconds(op - 247));
    }
    executor->runUntilIdle();
    check(closes <= 1);
    check(connection->unreportedSends() <= SecureChannel::maximumPendingControl + 1);
    if (closedSeen) check(!channel->isVideoReady() && !connection->hasPendingReceive());
  }
  channel->close();
  executor->runUntilIdle();
  check(closes == 1);
  return 0;
}
