#pragma once
// Test support: a DatagramVideo host and client on one virtual-time queue over real DTLS on
// 127.0.0.1. Datagrams arrive in real time and wake the waiting test; virtual time moves only
// on purpose.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/media/datagram_video.hpp"
#include "core/protocol/big_endian.hpp"
#include "core/runtime/io_thread_pool.hpp"
#include "tests/support/waking_executor.hpp"

namespace orvel::testing {

using namespace std::chrono_literals;

// Only bounds a failure: every wait ends as soon as its condition holds.
constexpr auto failureBound = 10s;

// A frame whose first 8 bytes carry its packet sequence, the rest random.
inline Bytes frameOf(std::uint64_t sequence, std::size_t size, std::mt19937& random) {
  Bytes frame(size);
  for (auto& byte : frame) byte = static_cast<std::uint8_t>(random());
  writeBigEndian(frame.data(), sequence);
  return frame;
}

// Everything the owner of one DatagramVideo hears.
struct Heard {
  int ready = 0;
  int failures = 0;
  int sent = 0;
  std::vector<Bytes> frames;
  std::optional<MediaOffer> offer;

  void wire(DatagramVideo& video) {
    video.onReady = [this] { ++ready; };
    video.onFailure = [this] { ++failures; };
    video.onSent = [this] { ++sent; };
    video.onVideo = [this](Bytes frame) { frames.push_back(std::move(frame)); };
  }
};

struct VirtualPair {
  explicit VirtualPair(bool paced = true) {
    host = DatagramVideo::create(pool.context(), executor, {paced, executor->clock()});
    client = DatagramVideo::create(pool.context(), executor, {true, executor->clock()});
    hostHeard.wire(*host);
    clientHeard.wire(*client);
  }

  // Runs the queue until done() holds, sleeping while nothing is posted.
  template <class Done>
  bool runUntil(Done done) {
    return executor->runUntil(done, failureBound);
  }

  void listen() {
    host->listen("127.0.0.1", [this](MediaOffer offer) { hostHeard.offer = std::move(offer); });
    ASSERT_TRUE(runUntil([&] { return hostHeard.offer.has_value(); }));
  }

  void connect(const std::string& hostName = "127.0.0.1") {
    ASSERT_NO_FATAL_FAILURE(listen());
    client->connect(hostName, hostHeard.offer->port, hostHeard.offer->key);
    ASSERT_TRUE(runUntil([&] { return hostHeard.ready == 1 && clientHeard.ready == 1; }));
  }

  MediaSendResult sendNow(const Bytes& frame, std::uint64_t sequence) {
    std::optional<MediaSendResult> result;
    host->send(std::make_shared<const Bytes>(frame), sequence,
               [&](MediaSendResult r) { result = r; });
    executor->advance(20ms);  // a whole paced frame goes out within 16 ms
    EXPECT_TRUE(result.has_value());
    return result.value_or(MediaSendResult::unavailable);
  }

  IoThreadPool pool{1};
  std::shared_ptr<WakingExecutor> executor = std::make_shared<WakingExecutor>();
  std::shared_ptr<DatagramVideo> host;
  std::shared_ptr<DatagramVideo> client;
  Heard hostHeard;
  Heard clientHeard;
};

}  // namespace orvel::testing
