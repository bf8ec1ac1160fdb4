// Remote input from arrival on the channel to the event posted to the X server: the reference
// client plays pointer moves and key presses over loopback TLS into the real host on a private
// Xvfb. Reported: the hop from the channel's queue to the main executor (the host's own
// "control_ui_dispatch_ms"), the injector's handling up to the posted event, and their sum per
// event, beside the bare platform call that posts one pointer move, timed in the same run.
// Usage: input_path_driver [events, default 2000]
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <cstdio>
#include <future>
#include <thread>

#include "apps/client/client_session.hpp"
#include "core/metrics/latency_summary.hpp"
#include "core/runtime/asio_executor.hpp"
#include "core/security/credential_store.hpp"
#include "host/session/production_dependencies.hpp"
#include "host/session/tls_host_listener.hpp"
#include "platform/x11/x11_platform.hpp"
#include "tests/support/xvfb.hpp"

namespace orvel {
namespace {

// Times each event from the model's call to the platform having posted it.
class TimedInjector final : public InputInjector {
 public:
  explicit TimedInjector(std::shared_ptr<InputInjector> inner) : inner_(std::move(inner)) {}
  void handle(const RemoteInput& input) override {
    const auto start = monotonicNanos();
    inner_->handle(input);
    std::lock_guard lock(mutex_);
    samples_.push_back(static_cast<double>(monotonicNanos() - start) / 1e6);
  }
  void releaseAll() override { inner_->releaseAll(); }
  DisplayId display() const override { return inner_->display(); }
  void setDisplay(DisplayId display) override { inner_->setDisplay(display); }
  std::vector<double> samples() const {
    std::lock_guard lock(mutex_);
    return samples_;
  }

 private:
  std::shared_ptr<InputInjector> inner_;
  mutable std::mutex mutex_;
  std::vector<double> samples_;
};

void print(const char* name, const LatencySummary& s) {
  std::printf("%-34s %8lld %9.3f %9.3f %9.3f\n", name, static_cast<long long>(s.count), s.median,
              s.p95, s.p99);
}

int main(int argc, char** argv) {
  const int events = argc > 1 ? std::atoi(argv[1]) : 2000;
  testing::Xvfb xvfb("1920x1080x24");
  auto made = makeX11Platform(xvfb.name());
  if (auto* error = std::get_if<std::string>(&made)) {
    std::fprintf(stderr, "%s\n", error->c_str());
    return 1;
  }
  const auto platform = std::get<Platform>(made);

  // The bare platform call, the floor of any injection.
  std::vector<double> bare;
  for (int i = 0; i < events; ++i) {
    const auto start = monotonicNanos();
    platform.inputEvents->movePointer(100 + i % 800, 100 + i % 600, std::nullopt, 0);
    bare.push_back(static_cast<double>(monotonicNanos() - start) / 1e6);
  }

  IoThreadPool pool(2);
  asio::io_context mainContext;
  auto work = asio::make_work_guard(mainContext);
  std::thread mainThread([&] { mainContext.run(); });
  auto main = AsioExecutor::create(mainContext, "main");
  auto dependencies = productionDependencies(platform, pool, main, {}, 0);
  auto credentials = std::make_shared<MemoryCredentialItems>();
  dependencies.credentials = credentials;
  auto injector = std::make_shared<TimedInjector>(dependencies.collaborators.injector);
  dependencies.collaborators.injector = injector;
  std::shared_ptr<TlsHostListener> listener;
  auto makeListener = dependencies.makeListener;
  dependencies.makeListener = [&](TransportParameters parameters, const std::string& bind) {
    auto created = makeListener(std::move(parameters), bind);
    listener = std::dynamic_pointer_cast<TlsHostListener>(created);
    return created;
  };

  std::shared_ptr<HostModel> model;
  std::promise<void> listening;
  std::promise<void> active;
  main->post([&] {
    model = HostModel::create(std::move(dependencies));
    model->onChange = [&, saidListening = false, saidActive = false]() mutable {
      if (!saidListening && model->state().status.starts_with("Listening on")) {
        saidListening = true;
        listening.set_value();
      }
      if (!saidActive && model->state().active) {
        saidActive = true;
        active.set_value();
      }
    };
    model->setUnattended(true);
    model->setAllowInput(true);
    model->startHost();
  });
  listening.get_future().wait();

  ClientConfig config;
  config.port = listener->port();
  config.secret = *CredentialStore::load(CredentialStore::hostAccount, *credentials);
  config.width = 640;
  config.height = 360;
  config.fps = 10;
  for (int i = 0; i < events; ++i) {
    if (i % 4 == 3) {
      config.inputScript.push_back(RemoteInput(RemoteInput::Action::keyDown, 0, 0, 0, 0, 0));
      config.inputScript.push_back(RemoteInput(RemoteInput::Action::keyUp, 0, 0, 0, 0, 0));
      ++i;
    } else {
      config.inputScript.push_back(
          RemoteInput(RemoteInput::Action::move, 0.1 + (i % 80) / 100.0, 0.5, 0, 0, 0));
    }
    config.inputScript.push_back(std::chrono::milliseconds(2));
  }
  auto client = ClientSession::create(pool.context(), config);
  std::promise<void> played;
  client->onInputPlayed = [&] { played.set_value(); };
  client->start();
  active.get_future().wait();
  played.get_future().wait();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  std::promise<MetricsSnapshot> snapshot;
  main->post([&] { snapshot.set_value(model->metrics()->snapshot()); });
  const auto metrics = snapshot.get_future().get();
  const auto injected = injector->samples();
  const auto dispatch = metrics.milliseconds.at("control_ui_dispatch_ms");

  std::printf("%-34s %8s %9s %9s %9s\n", "milliseconds", "events", "p50", "p95", "p99");
  print("bare movePointer (baseline)", LatencySummary(bare));
  print("channel queue -> main (dispatch)", dispatch);
  print("injector handle -> posted", LatencySummary(injected));
  std::printf("%-34s %8s %9.3f %9.3f   (sum of the two p95: an upper bound per event)\n",
              "arrival -> posted", "", dispatch.median + LatencySummary(injected).median,
              dispatch.p95 + LatencySummary(injected).p95);
  std::printf("%-34s %8s %9s %9.2f\n", "ratio arrival->posted / bare", "", "",
              (dispatch.p95 + LatencySummary(injected).p95) / LatencySummary(bare).p95);

  client->close();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::promise<void> stopped;
  main->post([&] {
    model->stopHost();
    stopped.set_value();
  });
  stopped.get_future().wait();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::promise<void> released;
  main->post([&] {
    model.reset();
    released.set_value();
  });
  released.get_future().wait();
  work.reset();
  mainContext.stop();
  mainThread.join();
  return 0;
}

}  // namespace
}  // namespace orvel

int main(int argc, char** argv) {
  return orvel::main(argc, argv);
}
