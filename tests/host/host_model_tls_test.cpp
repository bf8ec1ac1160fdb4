// The controller as it runs: real TLS on 127.0.0.1, the real encoder, the reference client
// decoding what the fake screen shows.
#include <gtest/gtest.h>

#include <future>

#include "apps/client/client_session.hpp"
#include "core/security/credential_store.hpp"
#include "host/session/production_dependencies.hpp"
#include "host/session/tls_host_listener.hpp"
#include "platform/fake/fake_platform.hpp"
#include "tests/support/monitor.hpp"
#include "tests/support/test_pattern.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;

struct Seen {
  std::optional<SessionInfo> accepted;
  int decoded = 0;
  std::optional<double> roundTrip;
  bool ended = false;
  std::optional<std::string> endError;
};

TEST(HostModelOverTls, ClientIsApprovedStreamsPingsAndSaysGoodbye) {
  constexpr DisplayId mainID = 3;
  IoThreadPool pool(2);  // first made, last gone: every queue below lives on it
  FakePlatform fake;
  FakeDisplay display;
  display.id = mainID;
  display.modes = {DisplayMode{1280, 720, 1280, 720, true, 1, 60.0}};
  fake.displays->add(display);
  fake.capture->setDisplays({{mainID, 1280, 720}});

  auto main = pool.makeQueue("main");
  auto d = productionDependencies(fake.platform(), pool, main, {}, 0);
  d.credentials = std::make_shared<MemoryCredentialItems>();
  std::shared_ptr<TlsHostListener> listener;
  auto makeListener = d.makeListener;
  d.makeListener = [&](TransportParameters parameters, const std::string& bindAddress) {
    auto made = makeListener(std::move(parameters), bindAddress);
    listener = std::dynamic_pointer_cast<TlsHostListener>(made);
    return made;
  };
  auto credentials = d.credentials;

  // Everything the model does runs on its main queue, as the application's loop would.
  auto onMain = [&](auto work) {
    std::promise<void> done;
    main->post([&] {
      work();
      done.set_value();
    });
    done.get_future().wait();
  };
  std::shared_ptr<HostModel> model;
  testing::Monitor hostState;
  std::string status;
  onMain([&] {
    model = HostModel::create(std::move(d));
    model->onChange = [&] {
      auto text = model->state().status;
      hostState.update([&] { status = text; });
    };
    model->setUnattended(true);
    model->startHost();
  });
  ASSERT_TRUE(hostState.waitFor([&] { return status.starts_with("Listening on"); })) << status;

  ClientConfig config;
  config.port = listener->port();
  config.secret = *CredentialStore::load(CredentialStore::hostAccount, *credentials);
  config.width = 640;
  config.height = 480;
  config.tickInterval = 100ms;
  auto client = ClientSession::create(pool.context(), config);
  testing::Monitor events;
  Seen seen;
  client->onAccepted = [&](const SessionInfo& info) {
    events.update([&] { seen.accepted = info; });
  };
  client->onFrame = [&](const PixelFrame&) { events.update([&] { ++seen.decoded; }); };
  client->onStatistics = [&](const ClientStatistics& s) {
    if (s.roundTripMilliseconds) events.update([&] { seen.roundTrip = s.roundTripMilliseconds; });
  };
  client->onEnded = [&](const std::optional<std::string>& error) {
    events.update([&] {
      seen.ended = true;
      seen.endError = error;
    });
  };
  client->start();
  ASSERT_TRUE(events.waitFor([&] { return seen.accepted.has_value(); }));
  // The display's proportions are kept inside the client's size.
  EXPECT_EQ(std::pair(seen.accepted->width, seen.accepted->height),
            std::pair(std::int64_t{640}, std::int64_t{360}));

  // Frames from the screen until a few have been decoded; the pacer may turn early ones away.
  auto stream = fake.capture->lastStream();
  ASSERT_TRUE(stream);
  const int width = stream->configuration().width;
  const int height = stream->configuration().height;
  const TestPattern pattern(width, height, TestPattern::Content::desktop);
  for (int i = 0; i < 500 && events.read([&] { return seen.decoded; }) < 5; ++i) {
    auto buffer = std::make_shared<PixelBuffer>(width, height);
    pattern.render(i, *buffer);
    stream->emit(CapturedFrame{FrameStatus::complete, buffer, Nanos(monotonicNanos()), {}, {}});
    const int before = events.read([&] { return seen.decoded; });
    events.waitFor([&] { return seen.decoded > before; }, 100ms);
  }
  EXPECT_GE(events.read([&] { return seen.decoded; }), 5);
  ASSERT_TRUE(events.waitFor([&] { return seen.roundTrip.has_value(); }));

  client->close();
  ASSERT_TRUE(events.waitFor([&] { return seen.ended; }));
  EXPECT_FALSE(seen.endError);
  ASSERT_TRUE(hostState.waitFor([&] { return status == HostModel::sessionEndedText; })) << status;
  onMain([&] {
    EXPECT_FALSE(model->state().active);
    model->stopHost();
  });
  // Let the capture stop finish before the model goes.
  ASSERT_TRUE(hostState.waitFor([&] { return status == HostModel::stoppedText; }));
  onMain([&] { model.reset(); });
}

}  // namespace
}  // namespace orvel
