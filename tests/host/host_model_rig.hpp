#pragma once
// The session controller on virtual time: the fake desktop, recording collaborators that write
// one shared journal, a scripted listener whose connections are scripted connections, a real
// capture pipeline with a scripted encoder, and a client side that speaks real WireMessages.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <memory>
#include <string>
#include <vector>

#include "core/protocol/frame_parser.hpp"
#include "core/runtime/manual_executor.hpp"
#include "core/security/credential_items.hpp"
#include "core/security/scripted_connection.hpp"
#include "host/session/host_model.hpp"
#include "platform/fake/fake_platform.hpp"
#include "tests/codec/fake_encoder_backend.hpp"

namespace orvel::testing {

using Journal = std::vector<std::string>;

class ScriptedListener final : public HostListener {
 public:
  void setStateHandler(StateHandler handler) override { state_ = std::move(handler); }
  void setNewConnectionHandler(ConnectionHandler handler) override {
    connection_ = std::move(handler);
  }
  void start() override { ++starts; }
  void cancel() override { ++cancels; }
  void setChannelHeld(bool held) override { channelHeld = held; }

  void report(State state, std::optional<ConnectionError> error = std::nullopt) {
    if (state_) state_(state, error);
  }
  // A new client connection, handed over like the real listener does.
  std::shared_ptr<ScriptedConnection> connect(std::shared_ptr<Executor> queue) {
    auto connection = ScriptedConnection::create();
    if (connection_)
      connection_({connection, std::move(queue)});
    else
      connection->cancel();
    return connection;
  }
  bool hasStateHandler() const { return static_cast<bool>(state_); }

  int starts = 0;
  int cancels = 0;
  bool channelHeld = false;
  TransportParameters parameters;
  std::string bindAddress;

 private:
  StateHandler state_;
  ConnectionHandler connection_;
};

class RecordingInjector final : public InputInjector {
 public:
  explicit RecordingInjector(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
  void handle(const RemoteInput& input) override {
    inputs.push_back(input);
    journal_->push_back("input");
  }
  void releaseAll() override { journal_->push_back("releaseAll"); }
  DisplayId display() const override { return display_; }
  void setDisplay(DisplayId display) override { display_ = display; }
  std::vector<RemoteInput> inputs;

 private:
  std::shared_ptr<Journal> journal_;
  DisplayId display_ = 0;
};

class RecordingWindows final : public RemoteWindows {
 public:
  explicit RecordingWindows(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
  std::vector<DesktopWindow> list() override { return windows; }
  void bring(const std::string& id, DisplayId display) override {
    journal_->push_back("bring " + id + " on " + std::to_string(display));
  }
  void reset() override { journal_->push_back("windows.reset"); }
  std::vector<DesktopWindow> windows;

 private:
  std::shared_ptr<Journal> journal_;
};

class RecordingWindowLease final : public WindowLayoutLease {
 public:
  explicit RecordingWindowLease(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
  void record(const Rect&) override { journal_->push_back("windowLease.record"); }
  bool fit(const Rect&) override {
    journal_->push_back("windowLease.fit");
    return fits;
  }
  void restore() override { journal_->push_back("windowLease.restore"); }
  bool fits = true;

 private:
  std::shared_ptr<Journal> journal_;
};

class RecordingDisplayLease final : public DisplayModeLease {
 public:
  explicit RecordingDisplayLease(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
  std::string apply(DisplayId display, std::int64_t width, std::int64_t height) override {
    journal_->push_back("displayLease.apply " + std::to_string(display) + " " +
                        std::to_string(width) + "x" + std::to_string(height));
    return "Mode matched";
  }
  void restore() override { journal_->push_back("displayLease.restore"); }

 private:
  std::shared_ptr<Journal> journal_;
};

class RecordingArrangement final : public DesktopArrangementLease {
 public:
  explicit RecordingArrangement(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
  bool apply(DisplayId display) override {
    journal_->push_back("arrangement.apply " + std::to_string(display));
    if (succeeds && onSuccess) onSuccess(display);
    return succeeds;
  }
  void restore() override { journal_->push_back("arrangement.restore"); }
  bool succeeds = false;
  std::function<void(DisplayId)> onSuccess;  // what the desktop does when it succeeds

 private:
  std::shared_ptr<Journal> journal_;
};

class RecordingMirror final : public MonitorMirrorLease {
 public:
  explicit RecordingMirror(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
  bool apply(DisplayId display, DisplayId master) override {
    journal_->push_back("mirror.apply " + std::to_string(display) + " " + std::to_string(master));
    result_ = succeeds ? "mirrored" : "mirror refused";
    return succeeds;
  }
  std::string lastResult() const override { return result_; }
  void restore() override { journal_->push_back("mirror.restore"); }
  bool succeeds = false;

 private:
  std::shared_ptr<Journal> journal_;
  std::string result_ = "Not attempted";
};

// The client's end of one scripted connection.
struct ScriptedClient {
  std::shared_ptr<ScriptedConnection> connection;
  FrameParser parser;
  std::size_t parsed = 0;
  std::vector<WireMessage> received;

  void send(const WireMessage& message) const {
    ASSERT_TRUE(connection->deliver(message.encoded())) << "no receive outstanding";
  }
  void send(MessageKind kind, Bytes payload = {}) const { send(WireMessage(kind, payload)); }
  template <class T>
  void sendJson(MessageKind kind, const T& value) const {
    send(WireMessage::json(kind, value));
  }
  // Reads what the host wrote since the last call.
  void collect() {
    const auto& sent = connection->sent();
    for (; parsed < sent.size(); ++parsed)
      for (auto& message : parser.append(sent[parsed])) received.push_back(std::move(message));
  }
  std::vector<MessageKind> kinds() const {
    std::vector<MessageKind> out;
    for (const auto& m : received) out.push_back(m.kind);
    return out;
  }
  const WireMessage* last(MessageKind kind) const {
    for (auto it = received.rbegin(); it != received.rend(); ++it)
      if (it->kind == kind) return &*it;
    return nullptr;
  }
  std::size_t count(MessageKind kind) const {
    std::size_t n = 0;
    for (const auto& m : received) n += m.kind == kind;
    return n;
  }
};

struct HostRig {
  static constexpr DisplayId mainID = 7;

  explicit HostRig(bool build = true) {
    FakeDisplay display;
    display.id = mainID;
    display.modes = {DisplayMode{1920, 1080, 1920, 1080, true, 1, 60.0}};
    fake.displays->add(display);
    fake.capture->setDisplays({{mainID, 1920, 1080}});
    if (build) makeModel();
  }
  // Queued work holds what it works on; run it out so nothing is left in a cycle.
  ~HostRig() {
    runCapture = true;
    run();
  }
  HostRig(const HostRig&) = delete;
  HostRig& operator=(const HostRig&) = delete;

  void makeModel(LaunchOptions options = {}) {
    HostModel::Dependencies d;
    d.platform = fake.platform();
    d.collaborators = {injector,    windows, windowLease,         displayLease,
                       arrangement, mirror,  fake.virtualDisplays};
    d.main = main;
    d.clock = clock;
    d.credentials = credentials;
    d.launchOptions = options;
    d.makeListener = [this](TransportParameters parameters, const std::string& bindAddress) {
      listener = std::make_shared<ScriptedListener>();
      listener->parameters = std::move(parameters);
      listener->bindAddress = bindAddress;
      return listener;
    };
    d.makePipeline = [this](std::shared_ptr<SessionMetrics> metrics) {
      pipelines.push_back(CapturePipeline::create(
          std::move(metrics), {fake.capture, fake.displays, captureQueue, clock,
                               [this](const H264EncoderParameters& parameters) {
                                 return H264Encoder::create(parameters, backend, clock);
                               }}));
      return pipelines.back();
    };
    d.makeMedia = makeMedia;
    d.freeSpace = freeSpace;
    model = HostModel::create(std::move(d));
    model->onChange = [this] { ++changes; };
  }

  // Runs the main executor and the capture queue until both are idle, completing every send.
  void run() {
    for (int round = 0; round < 1000; ++round) {
      std::size_t progress = main->runUntilIdle();
      if (runCapture) progress += captureQueue->runUntilIdle();
      if (io) {
        io->restart();
        progress += io->poll();
      }
      for (auto* client : clients)
        while (client->connection->completeSend()) ++progress;
      if (progress == 0) break;
    }
    for (auto* client : clients) client->collect();
  }
  void advance(Nanos delta) {
    main->advance(delta);
    run();
  }

  void startListening() {
    model->startHost();
    listener->report(HostListener::State::ready);
    run();
  }
  ScriptedClient& connect() {
    auto& client = ownedClients.emplace_back(std::make_unique<ScriptedClient>());
    client->connection = listener->connect(main);
    clients.push_back(client.get());
    run();
    client->connection->reportState(ConnectionState::ready);
    run();
    return *client;
  }
  static SessionHello hello(std::int64_t width = 1920, std::int64_t height = 1080) {
    return SessionHello("Tablet", width, height, 60, true);
  }
  // Connected, said hello, approved, and the accepted reply is out.
  ScriptedClient& activeSession(SessionHello h = hello()) {
    startListening();
    auto& client = connect();
    client.sendJson(MessageKind::hello, h);
    run();
    model->approveSession();
    run();
    EXPECT_TRUE(model->state().active) << model->state().status;
    return client;
  }
  // One captured frame through the pipeline and the scripted encoder, 20 ms after the last.
  void frame() {
    advance(std::chrono::milliseconds(20));
    auto stream = fake.capture->lastStream();
    ASSERT_TRUE(stream);
    stream->emit(FrameStatus::complete, Nanos(clock->monotonicNanos()));
    run();
    if (!backend->awaitingOutput.empty()) backend->deliverPacket(backend->submitted.size() == 1);
    run();
  }
  std::uint64_t counter(const std::string& name) const {
    const auto counters = model->metrics()->snapshot().counters;
    auto it = counters.find(name);
    return it == counters.end() ? 0 : it->second;
  }
  std::vector<std::string> journalSince(std::size_t start) const {
    return {journal->begin() + static_cast<std::ptrdiff_t>(start), journal->end()};
  }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>(clock);
  std::shared_ptr<ManualExecutor> captureQueue = std::make_shared<ManualExecutor>(clock);
  bool runCapture = true;
  asio::io_context* io = nullptr;  // polled too, for datagram media on real sockets
  FakePlatform fake;
  std::shared_ptr<Journal> journal = std::make_shared<Journal>();
  std::shared_ptr<RecordingInjector> injector = std::make_shared<RecordingInjector>(journal);
  std::shared_ptr<RecordingWindows> windows = std::make_shared<RecordingWindows>(journal);
  std::shared_ptr<RecordingWindowLease> windowLease =
      std::make_shared<RecordingWindowLease>(journal);
  std::shared_ptr<RecordingDisplayLease> displayLease =
      std::make_shared<RecordingDisplayLease>(journal);
  std::shared_ptr<RecordingArrangement> arrangement =
      std::make_shared<RecordingArrangement>(journal);
  std::shared_ptr<RecordingMirror> mirror = std::make_shared<RecordingMirror>(journal);
  std::shared_ptr<MemoryCredentialItems> credentials = std::make_shared<MemoryCredentialItems>();
  std::shared_ptr<FakeEncoderBackend> backend = std::make_shared<FakeEncoderBackend>();
  HostModel::MediaFactory makeMedia;
  FreeSpace freeSpace;  // the real disk's when unset
  std::vector<std::shared_ptr<CapturePipeline>> pipelines;
  std::shared_ptr<ScriptedListener> listener;
  std::shared_ptr<HostModel> model;
  std::vector<std::unique_ptr<ScriptedClient>> ownedClients;
  std::vector<ScriptedClient*> clients;
  int changes = 0;
};

}  // namespace orvel::testing
