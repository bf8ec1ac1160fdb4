#include "core/media/datagram_port.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/ip/udp.hpp>
#include <asio/local/datagram_protocol.hpp>
#include <chrono>
#include <future>
#include <mutex>
#include <string>

#include "core/runtime/io_thread_pool.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using Local = asio::local::datagram_protocol;

constexpr auto failureBound = 10s;

// A unique abstract-namespace name, so nothing touches the file system.
Local::endpoint abstractName(const char* role) {
  static int counter = 0;
  const std::string name = std::string(1, '\0') + "orvel-port-test-" + std::to_string(::getpid()) +
                           "-" + role + "-" + std::to_string(++counter);
  return Local::endpoint(name);
}

// Collects what a port delivers, for a test thread to wait on.
struct Deliveries {
  std::promise<Bytes> first;
  bool taken = false;
  DatagramPort::Deliver deliver() {
    return [this](std::span<const DatagramPort::Received> batch) {
      if (!taken) first.set_value(Bytes(batch[0].datagram.begin(), batch[0].datagram.end()));
      taken = true;
    };
  }
};

TEST(DatagramPort, ExchangesDatagramsOnLoopbackUdp) {
  IoThreadPool pool(1);
  auto port = DatagramPort::create(pool.context());
  ASSERT_TRUE(port->open(asio::ip::udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)));
  ASSERT_NE(port->port(), 0);
  Deliveries heard;
  auto arrived = heard.first.get_future();
  const auto queue = pool.makeQueue("port");
  port->startReceiving(queue, heard.deliver(), [] {});

  asio::io_context own;
  asio::ip::udp::socket peer(own, asio::ip::udp::endpoint(asio::ip::udp::v4(), 0));
  const asio::ip::udp::endpoint portAddress(asio::ip::make_address_v4("127.0.0.1"), port->port());
  peer.send_to(asio::buffer(Bytes{1, 2, 3}), portAddress);
  ASSERT_EQ(arrived.wait_for(failureBound), std::future_status::ready);
  EXPECT_EQ(arrived.get(), (Bytes{1, 2, 3}));

  EXPECT_EQ(port->sendTo(Bytes{4, 5}, peer.local_endpoint()), DatagramPort::SendOutcome::sent);
  Bytes back(16);
  back.resize(peer.receive(asio::buffer(back)));
  EXPECT_EQ(back, (Bytes{4, 5}));
  port->close();
  EXPECT_EQ(port->sendTo(Bytes{6}, peer.local_endpoint()), DatagramPort::SendOutcome::failed);
}

// A burst leaves by segmentation offload where the kernel has it, and may arrive joined by
// receive offload; either way each datagram must stay its own, whole and in order, on the wire
// and at a port.
TEST(DatagramPort, ABurstArrivesAsSeparateDatagramsWholeAndInOrder) {
  IoThreadPool pool(1);
  const auto loopback = asio::ip::make_address_v4("127.0.0.1");
  auto sender = DatagramPort::create(pool.context());
  auto receiver = DatagramPort::create(pool.context());
  ASSERT_TRUE(sender->open(asio::ip::udp::endpoint(loopback, 0)));
  ASSERT_TRUE(receiver->open(asio::ip::udp::endpoint(loopback, 0)));
  constexpr int count = 300;  // more than one system call's worth each way
  std::mutex mutex;
  std::vector<Bytes> arrived;
  std::promise<void> all;
  const auto queue = pool.makeQueue("receiver");
  receiver->startReceiving(
      queue,
      [&](std::span<const DatagramPort::Received> batch) {
        std::lock_guard lock(mutex);
        for (const auto& item : batch)
          arrived.emplace_back(item.datagram.begin(), item.datagram.end());
        if (arrived.size() == count) all.set_value();
      },
      [] {});

  // Equal sizes with a shorter one now and then, as frames end.
  std::vector<Bytes> burst;
  for (int i = 0; i < count; ++i)
    burst.push_back(Bytes(i % 100 == 99 ? 321 : 1'000, static_cast<std::uint8_t>(i)));
  EXPECT_EQ(sender->sendAllTo(burst, asio::ip::udp::endpoint(loopback, receiver->port())),
            DatagramPort::SendOutcome::sent);
  ASSERT_EQ(all.get_future().wait_for(failureBound), std::future_status::ready);
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(arrived, burst);
  }

  // On the wire: a plain socket reads one datagram per receive. (A hundred fit its default
  // buffer while it does not read.)
  asio::io_context own;
  asio::ip::udp::socket plain(own, asio::ip::udp::endpoint(loopback, 0));
  const std::vector<Bytes> wire(burst.begin(), burst.begin() + 100);
  EXPECT_EQ(sender->sendAllTo(wire, plain.local_endpoint()), DatagramPort::SendOutcome::sent);
  for (const auto& sent : wire) {
    Bytes datagram(4'096);
    datagram.resize(plain.receive(asio::buffer(datagram)));
    ASSERT_EQ(datagram, sent);
  }
}

// Whatever is waiting when the port starts, more than one read's worth, must all arrive
// without anything further being sent: a read loop that waited for a new arrival would strand it.
TEST(DatagramPort, EverythingWaitingIsReadWithoutAFurtherArrival) {
  IoThreadPool pool(1);
  auto port = DatagramPort::create(pool.context());
  // UDP, since a local datagram socket holds only a few datagrams before its sender blocks.
  ASSERT_TRUE(port->open(asio::ip::udp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0)));
  asio::io_context own;
  asio::ip::udp::socket sender(own, asio::ip::udp::endpoint(asio::ip::udp::v4(), 0));
  const asio::ip::udp::endpoint portAddress(asio::ip::make_address_v4("127.0.0.1"), port->port());
  constexpr std::size_t count = 3 * DatagramPort::receiveBatch + 5;
  for (std::size_t i = 0; i < count; ++i)
    sender.send_to(asio::buffer(Bytes(100, static_cast<std::uint8_t>(i))), portAddress);

  std::mutex mutex;
  std::size_t arrived = 0;
  std::promise<void> all;
  const auto queue = pool.makeQueue("port");
  port->startReceiving(
      queue,
      [&](std::span<const DatagramPort::Received> batch) {
        std::lock_guard lock(mutex);
        arrived += batch.size();
        if (arrived == count) all.set_value();
      },
      [] {});
  ASSERT_EQ(all.get_future().wait_for(failureBound), std::future_status::ready)
      << "only " << arrived << " of " << count << " arrived";
  port->close();
}

// Loopback UDP never reports a full buffer (the kernel hands each datagram over at once), so
// a local datagram socket whose reader never reads stands in for a stalled network.
TEST(DatagramPort, AFullSendBufferDropsAndCountsWithoutBlockingAndReceivingGoesOn) {
  IoThreadPool pool(1);
  auto port = DatagramPort::create(pool.context());
  const Local::endpoint portName = abstractName("port");
  ASSERT_TRUE(port->open(portName, 4096));
  Deliveries heard;
  auto arrived = heard.first.get_future();
  const auto queue = pool.makeQueue("port");
  port->startReceiving(queue, heard.deliver(), [] {});

  asio::io_context own;
  Local::socket stalled(own, abstractName("stalled"));  // never reads
  const Bytes datagram(1'000, 0xAB);
  constexpr int attempts = 2'000;
  // A send that blocked would never let this future finish.
  auto outcomes = std::async(std::launch::async, [&] {
    int dropped = 0;
    for (int i = 0; i < attempts; ++i)
      if (port->sendTo(datagram, stalled.local_endpoint()) == DatagramPort::SendOutcome::dropped)
        ++dropped;
    return dropped;
  });
  ASSERT_EQ(outcomes.wait_for(failureBound), std::future_status::ready) << "a send blocked";
  const int dropped = outcomes.get();
  EXPECT_GT(dropped, 0);
  EXPECT_LT(dropped, attempts) << "the first datagrams fit";
  EXPECT_EQ(port->droppedSends(), static_cast<std::uint64_t>(dropped));
  // A batch stops at the first datagram that does not fit.
  EXPECT_EQ(port->sendAllTo({datagram, datagram}, stalled.local_endpoint()),
            DatagramPort::SendOutcome::dropped);
  EXPECT_EQ(port->droppedSends(), static_cast<std::uint64_t>(dropped) + 1);

  Local::socket sender(own, abstractName("sender"));
  sender.send_to(asio::buffer(Bytes{7, 7, 7}), portName);
  ASSERT_EQ(arrived.wait_for(failureBound), std::future_status::ready);
  EXPECT_EQ(arrived.get(), (Bytes{7, 7, 7}));
  port->close();
}

}  // namespace
}  // namespace orvel
