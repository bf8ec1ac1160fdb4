// The session controller fed arbitrary messages from an approved client: every kind, any
// payload, in any order, with input, clipboard and files switched on. Nothing may crash, hang
// or keep growing; a session that ends is simply reconnected by the next input.
// Input: message records (tests/fuzz/message_records.hpp).
#include <cstddef>
#include <cstdint>

#include "core/runtime/manual_executor.hpp"
#include "core/security/credential_items.hpp"
#include "core/security/scripted_connection.hpp"
#include "host/session/host_model.hpp"
#include "host/session/production_dependencies.hpp"
#include "platform/fake/fake_platform.hpp"
#include "tests/codec/fake_encoder_backend.hpp"
#include "tests/fuzz/message_records.hpp"

namespace orvel {
namespace {

class FuzzListener final : public HostListener {
 public:
  void setStateHandler(StateHandler handler) override { state = std::move(handler); }
  void setNewConnectionHandler(ConnectionHandler handler) override {
    connection = std::move(handler);
  }
  void start() override {}
  void cancel() override {}
  void setChannelHeld(bool) override {}
  StateHandler state;
  ConnectionHandler connection;
};

struct Host {
  Host() {
    FakeDisplay display;
    display.id = 1;
    display.modes = {DisplayMode{1280, 720, 1280, 720, true, 1, 60.0}};
    fake.displays->add(display);
    fake.capture->setDisplays({{1, 1280, 720}});
    HostModel::Dependencies d;
    d.platform = fake.platform();
    d.collaborators = platformCollaborators(d.platform, clock);
    d.main = main;
    d.clock = clock;
    d.credentials = std::make_shared<MemoryCredentialItems>();
    d.makeListener = [this](TransportParameters, const std::string&) {
      listener = std::make_shared<FuzzListener>();
      return listener;
    };
    d.makePipeline = [this](std::shared_ptr<SessionMetrics> metrics) {
      return CapturePipeline::create(std::move(metrics),
                                     {fake.capture, fake.displays, main, clock,
                                      [this](const H264EncoderParameters& parameters) {
                                        return H264Encoder::create(parameters, backend, clock);
                                      }});
    };
    model = HostModel::create(std::move(d));
    model->setUnattended(true);
    model->setAllowInput(true);
    model->setClipboardEnabled(true);
    model->startHost();
    listener->state(HostListener::State::ready, std::nullopt);
    main->runUntilIdle();
  }

  // A fresh approved session on a new connection.
  std::shared_ptr<ScriptedConnection> connect() {
    auto connection = ScriptedConnection::create();
    listener->connection({connection, main});
    main->runUntilIdle();
    connection->reportState(ConnectionState::ready);
    main->runUntilIdle();
    SessionHello hello("Fuzz", 640, 360, 30, true);
    hello.fileTransfer = true;
    hello.mediaDatagrams = false;
    connection->deliver(WireMessage::json(MessageKind::hello, hello).encoded());
    settle(connection);
    return connection;
  }

  void settle(const std::shared_ptr<ScriptedConnection>& connection) {
    for (int round = 0; round < 100; ++round) {
      std::size_t progress = main->runUntilIdle();
      while (connection->completeSend()) ++progress;
      while (!backend->awaitingOutput.empty()) {
        backend->deliverPacket(false);
        ++progress;
      }
      if (progress == 0) break;
    }
  }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>(clock);
  FakePlatform fake;
  std::shared_ptr<FakeEncoderBackend> backend = std::make_shared<FakeEncoderBackend>();
  std::shared_ptr<FuzzListener> listener;
  std::shared_ptr<HostModel> model;
};

}  // namespace
}  // namespace orvel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvel;
  static Host host;
  auto connection = host.connect();
  forEachMessageRecord(data, size, [&](MessageRecord record) {
    if (!host.model->hasChannel() || !connection->hasPendingReceive()) return false;
    connection->deliver(record.message.encoded());
    host.settle(connection);
    // Time passes between messages so that deadlines and ticks run too.
    host.main->advance(std::chrono::milliseconds(record.pause * 8));
    host.settle(connection);
    return true;
  });
  host.model->disconnect();
  host.settle(connection);
  // What the fakes recorded would only grow from input to input.
  host.fake.forgetHistory();
  host.backend->submitted.clear();
  host.backend->calls.clear();
  host.backend->properties.clear();
  return 0;
}
