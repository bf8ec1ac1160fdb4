// ClientSession against a minimal host built from core pieces on 127.0.0.1: real TLS 1.2 PSK,
// the real encoder's frames, the host's pong answer, and the host's end of input, clipboard and
// file transfer.
#include <gtest/gtest.h>
#include <libyuv/compare.h>
#include <libyuv/convert_argb.h>
#include <png.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "apps/client/client_session.hpp"
#include "apps/client/frame_png.hpp"
#include "apps/client/input_script.hpp"
#include "core/files/file_transfer_message.hpp"
#include "core/files/file_transfer_session.hpp"
#include "core/files/sha256.hpp"
#include "core/protocol/big_endian.hpp"
#include "core/protocol/session_hello.hpp"
#include "core/runtime/io_thread_pool.hpp"
#include "core/security/pairing_secret.hpp"
#include "core/security/secure_channel.hpp"
#include "core/security/tls_listener.hpp"
#include "tests/codec/encoded_stream.hpp"
#include "tests/codec/frame_stamp_painter.hpp"
#include "tests/support/monitor.hpp"
#include "tests/support/temporary_folder.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;
constexpr auto patience = 10s;  // how long a test waits for an event that must come
constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kFrames = 5;

// Everything both ends report, from whichever queue reports it.
using Events = testing::Monitor;

enum class HostAnswer { stream, streamWithoutKeyframe, refuse };
constexpr const char* kRefusal = "Screen Recording permission is off on the host";
constexpr const char* kFilesOff = "Enable file transfer in ORVEL Host on your Mac.";

// The host's end of file transfer: files the client offers are taken into `folder` (or refused
// with kFilesOff), and a request for the host's copied file is answered with `offer`.
struct HostFiles {
  bool refuse = false;
  std::filesystem::path folder;
  std::optional<std::filesystem::path> offer;
};

// The host's side of one session: hello → accepted, the first ping answered, then the encoded
// frames one at a time (the channel takes one video frame in flight).
class MiniHost {
 public:
  MiniHost(Bytes secret, HostAnswer answer, std::vector<VideoPacket> packets, Events& events,
           HostFiles files = {})
      : answer_(answer), packets_(std::move(packets)), events_(events), files_(std::move(files)) {
    listener_ = TlsListener::create(
        pool_.context(), SecureTransport::parameters(secret, true, false), "127.0.0.1", 0);
    listener_->setStateHandler([this](TlsListener::State, const std::optional<ConnectionError>&) {
      events_.update([] {});
    });
    listener_->setNewConnectionHandler([this](std::shared_ptr<TlsConnection> connection) {
      channel_ = SecureChannel::create(std::move(connection), pool_.makeQueue("orvel.channel"));
      channel_->onMessage = [this](WireMessage message) { handle(std::move(message)); };
      channel_->onClose = [this] { events_.update([this] { closed = true; }); };
      transfers_ = FileTransferSession::create(
          channel_->queue(), files_.folder, 45,
          [this](WireMessage message) { channel_->send(std::move(message)); },
          [this](FileTransferEvent event) {
            if (const auto* offered = event.as<FileTransferEvent::Offered>())
              transfers_->accept(offered->offer.id);
            events_.update([&] { fileEvents.push_back(event); });
          });
      channel_->start(12);
    });
    listener_->start();
  }
  ~MiniHost() {
    listener_->cancel();
    if (channel_) channel_->close();
    pool_.stop();
    transfers_.reset();
  }

  std::uint16_t port() {
    events_.waitFor([this] { return listener_->port() != 0; });
    return listener_->port();
  }

  // Guarded by the events' lock.
  std::vector<MessageKind> received;
  std::optional<SessionHello> hello;
  bool closed = false;
  std::vector<RemoteInput> inputs;
  std::vector<std::string> clipboards;
  std::vector<FileTransferMessage> fileMessages;  // as the client sent them
  std::vector<FileTransferEvent> fileEvents;      // of the host's transfer session

 private:
  void handle(WireMessage message) {  // on the channel's queue
    events_.update([&] { received.push_back(message.kind); });
    switch (message.kind) {
      case MessageKind::hello: {
        auto request = message.decode<SessionHello>();
        events_.update([&] { hello = request; });
        if (answer_ == HostAnswer::refuse) {
          const std::string text = kRefusal;
          channel_->send(WireMessage(MessageKind::sessionError, Bytes(text.begin(), text.end())),
                         [weak = std::weak_ptr(channel_)](bool) {
                           if (auto channel = weak.lock()) channel->close();
                         });
          return;
        }
        channel_->send(WireMessage::json(MessageKind::accepted, SessionInfo(kWidth, kHeight, 30)));
        return;
      }
      case MessageKind::ping: {
        Bytes pong = message.payload;
        appendBigEndian(pong, monotonicNanos());
        appendBigEndian(pong, monotonicNanos());
        channel_->send(WireMessage(MessageKind::pong, std::move(pong)));
        if (!streaming_) {
          streaming_ = true;
          for (std::size_t i = answer_ == HostAnswer::streamWithoutKeyframe ? 1 : 0;
               i < packets_.size(); ++i)
            queued_.push_back(i);
          pump();
        }
        return;
      }
      case MessageKind::input: {
        auto input = message.decode<RemoteInput>();
        events_.update([&] { inputs.push_back(input); });
        return;
      }
      case MessageKind::clipboard:
        events_.update(
            [&] { clipboards.emplace_back(message.payload.begin(), message.payload.end()); });
        return;
      case MessageKind::fileTransfer:
        return handleFile(std::move(message));
      case MessageKind::requestKeyframe:
        if (!resent_ && answer_ == HostAnswer::streamWithoutKeyframe) {
          resent_ = true;
          queued_.push_front(0);
          pump();
        }
        return;
      default:
        return;
    }
  }
  void handleFile(WireMessage message) {
    const auto record = FileTransferMessage::decode(message.payload);
    events_.update([&] { fileMessages.push_back(record); });
    using Action = FileTransferMessage::Action;
    if (record.action == Action::requestClipboard && files_.offer) {
      transfers_->send(*files_.offer, record.id);
    } else if (files_.refuse) {
      FileTransferMessage refusal(Action::error, record.id);
      refusal.reason = kFilesOff;
      channel_->send(refusal.wire());
    } else {
      transfers_->receive(std::move(message));
    }
  }
  // One frame at a time: the next goes once the channel has written the previous one.
  void pump() {
    if (inFlight_ || queued_.empty()) return;
    VideoPacket packet = packets_[queued_.front()];
    queued_.pop_front();
    packet.captureTime = monotonicNanos();
    inFlight_ = true;
    channel_->send(WireMessage(MessageKind::video, packet.encoded()), [this](bool) {
      inFlight_ = false;
      pump();
    });
  }

  HostAnswer answer_;
  std::vector<VideoPacket> packets_;
  Events& events_;
  const HostFiles files_;
  IoThreadPool pool_{1};
  std::shared_ptr<TlsListener> listener_;
  // On the channel's queue, after the connection arrives.
  std::shared_ptr<SecureChannel> channel_;
  std::shared_ptr<FileTransferSession> transfers_;
  // On the channel's queue.
  bool streaming_ = false;
  bool resent_ = false;
  bool inFlight_ = false;
  std::deque<std::size_t> queued_;
};

class ClientSessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    H264EncoderParameters parameters;
    parameters.width = kWidth;
    parameters.height = kHeight;
    parameters.requireHardware = false;
    EncodedStream stream(parameters);
    ASSERT_TRUE(stream.encodePattern(pattern(), kWidth, kHeight, 0, kFrames));
    packets() = stream.packets();
    // The same pictures with a frame stamp of the time they were made, but for one.
    EncodedStream stamped(parameters);
    for (int i = 0; i < kFrames; ++i) {
      auto picture = std::make_shared<PixelBuffer>(kWidth, kHeight);
      pattern().render(i, *picture);
      if (i != kUnstamped) paintFrameStamp(*picture, kStampPlace, monotonicNanos());
      ASSERT_TRUE(stamped.encode(picture, static_cast<std::uint64_t>(i)));
    }
    stampedPackets() = stamped.packets();
  }
  static constexpr FrameStamp::Place kStampPlace{32, 48, 16};
  static constexpr int kUnstamped = 2;
  static std::vector<VideoPacket>& stampedPackets() {
    static std::vector<VideoPacket> p;
    return p;
  }
  static const TestPattern& pattern() {
    static const TestPattern p(kWidth, kHeight, TestPattern::Content::desktop);
    return p;
  }
  static std::vector<VideoPacket>& packets() {
    static std::vector<VideoPacket> p;
    return p;
  }

  void TearDown() override {
    if (session) {
      session->close();
      events.waitFor([this] { return ended.has_value(); });
    }
    session.reset();
    pool.stop();
  }

  void connect(HostAnswer answer, Bytes clientSecret,
               const std::function<void(ClientConfig&)>& adjust = {}, HostFiles files = {}) {
    host = std::make_unique<MiniHost>(secret, answer, *hostPackets, events, std::move(files));
    ClientConfig config;
    config.port = host->port();
    config.secret = std::move(clientSecret);
    config.name = "Test client";
    config.width = kWidth;
    config.height = kHeight;
    config.fps = 30;
    config.localPointer = true;
    if (adjust) adjust(config);
    session = ClientSession::create(pool.context(), config);
    session->onAccepted = [this](const SessionInfo& accepted) {
      events.update([&] { info = accepted; });
    };
    session->onFrame = [this](const PixelFrame& frame) {
      events.update([&] { frames.push_back(frame); });
    };
    session->onStatistics = [this](const ClientStatistics& s) {
      events.update([&] { statistics.push_back(s); });
    };
    session->onEnded = [this](const std::optional<std::string>& error) {
      events.update([&] { ended = error.value_or(""); });
    };
    session->onInputPlayed = [this] { events.update([&] { inputPlayed = true; }); };
    session->onFileTransfer = [this](const FileTransferEvent& event) {
      events.update([&] { fileEvents.push_back(event); });
    };
    session->start();
  }

  // The last file-transfer report of the client, once it is one that ends a transfer.
  template <class Case>
  std::optional<Case> waitForClientFile() {
    std::optional<Case> result;
    events.waitFor([&] {
      if (fileEvents.empty() || fileEvents.back().as<FileTransferEvent::Progress>() ||
          fileEvents.back().as<FileTransferEvent::Offered>())
        return false;
      if (const auto* wanted = fileEvents.back().as<Case>()) result = *wanted;
      return true;
    });
    return result;
  }

  const Bytes secret = PairingSecret::generate();
  const std::vector<VideoPacket>* hostPackets = &packets();  // what the host streams
  Events events;
  std::unique_ptr<MiniHost> host;
  IoThreadPool pool{2};
  std::shared_ptr<ClientSession> session;
  // Guarded by the events' lock.
  std::optional<SessionInfo> info;
  std::vector<PixelFrame> frames;
  std::vector<ClientStatistics> statistics;
  std::optional<std::string> ended;  // "" for a session the client closed
  bool inputPlayed = false;
  std::vector<FileTransferEvent> fileEvents;
};

// A file of pseudo-random bytes: three full chunks and a short one.
std::filesystem::path writeFile(const std::filesystem::path& path) {
  std::mt19937 random(7);
  std::string bytes(3 * FileTransferMessage::chunkSize + 1234, '\0');
  for (auto& b : bytes) b = static_cast<char>(random());
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

Bytes digestOf(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return Sha256::of(Bytes(text.begin(), text.end()));
}

TEST_F(ClientSessionTest, DecodesTheHostsPicturesAndEstimatesTheClockThenSaysGoodbye) {
  connect(HostAnswer::stream, secret);
  ASSERT_TRUE(events.waitFor([this] { return frames.size() >= kFrames && !statistics.empty(); }));
  events.read([this] {
    ASSERT_TRUE(host->hello);
    EXPECT_EQ(host->hello->name, "Test client");
    EXPECT_EQ(host->hello->width, kWidth);
    EXPECT_EQ(host->hello->height, kHeight);
    EXPECT_EQ(host->hello->fps, 30);
    EXPECT_EQ(host->hello->localPointer, true);
    EXPECT_FALSE(host->hello->mediaDatagrams);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, kWidth);
    for (int i = 0; i < kFrames; ++i) {
      SCOPED_TRACE(i);
      PixelBuffer expected(kWidth, kHeight);
      pattern().render(i, expected);
      const PixelBuffer& got = *frames[static_cast<std::size_t>(i)].buffer;
      ASSERT_EQ(got.width(), kWidth);
      ASSERT_EQ(got.height(), kHeight);
      EXPECT_GE(libyuv::CalcFramePsnr(expected.plane(0), expected.stride(0), got.plane(0),
                                      got.stride(0), kWidth, kHeight),
                30.0);
    }
    const ClientStatistics& first = statistics.front();
    ASSERT_TRUE(first.roundTripMilliseconds);
    EXPECT_GE(*first.roundTripMilliseconds, 0);
    EXPECT_EQ(first.decodedFrames, kFrames);
    EXPECT_EQ(first.keyframeRequests, 0);
    // The pong came before the frames, so every frame has an age on the client's clock.
    ASSERT_EQ(first.agesMilliseconds.size(), static_cast<std::size_t>(kFrames));
    EXPECT_LT(*first.ageP50(), 10'000);
    EXPECT_GT(first.videoBytes, 0);
  });

  session->close();
  ASSERT_TRUE(events.waitFor([this] { return ended.has_value() && host->closed; }));
  events.read([this] {
    EXPECT_EQ(*ended, "") << "a session the client closed ends without an error";
    ASSERT_FALSE(host->received.empty());
    EXPECT_EQ(host->received.back(), MessageKind::goodbye);
  });
}

TEST_F(ClientSessionTest, SavesTheDecodedPictureAsAnRgbPngOfThePattern) {
  connect(HostAnswer::stream, secret);
  ASSERT_TRUE(events.waitFor([this] { return frames.size() >= kFrames; }));
  const auto picture = events.read([this] { return frames.back().buffer; });
  testing::TemporaryFolder folder;
  const std::string path = (folder.path() / "frame.png").string();
  writeFramePng(*picture, path);

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
  EXPECT_EQ(image.width, static_cast<png_uint_32>(kWidth));
  EXPECT_EQ(image.height, static_cast<png_uint_32>(kHeight));
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) << image.message;

  // The source picture in RGB order (libyuv's ARGB is B, G, R, A in memory); a swapped channel
  // order or the wrong matrix moves the coloured pattern far from it.
  PixelBuffer source(kWidth, kHeight);
  pattern().render(kFrames - 1, source);
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(kWidth) * kHeight * 4);
  libyuv::NV12ToARGBMatrix(source.plane(0), source.stride(0), source.plane(1), source.stride(1),
                           bgra.data(), kWidth * 4, &libyuv::kYuvH709Constants, kWidth, kHeight);
  double difference = 0;
  for (std::size_t p = 0; p < static_cast<std::size_t>(kWidth) * kHeight; ++p)
    for (std::size_t c = 0; c < 3; ++c)
      difference += std::abs(int{rgb[p * 3 + c]} - int{bgra[p * 4 + 2 - c]});
  EXPECT_LT(difference / (kWidth * kHeight * 3.0), 4.0) << "mean absolute difference per channel";
}

TEST_F(ClientSessionTest, AsksForAKeyframeWhenTheStreamStartsWithout) {
  connect(HostAnswer::streamWithoutKeyframe, secret);
  ASSERT_TRUE(events.waitFor([this] { return !frames.empty(); }));
  events.read([this] {
    EXPECT_NE(std::find(host->received.begin(), host->received.end(), MessageKind::requestKeyframe),
              host->received.end());
  });
  // The keyframe sent again came after later frames: late, and nothing lost.
  ClientStatistics total;
  ASSERT_TRUE(events.waitFor([&] {
    total = {};
    for (const auto& s : statistics) total.add(s);
    return total.lateFrames > 0;
  }));
  EXPECT_EQ(total.lateFrames, 1);
  EXPECT_EQ(total.lostFrames, 0);
}

TEST_F(ClientSessionTest, MeasuresGlassToGlassFromTheFrameStampsThatRead) {
  hostPackets = &stampedPackets();
  connect(HostAnswer::stream, secret, [](ClientConfig& config) { config.stamp = kStampPlace; });
  ClientStatistics total;
  ASSERT_TRUE(events.waitFor([&] {
    total = {};
    for (const auto& s : statistics) total.add(s);
    return total.decodedFrames >= kFrames;
  }));
  EXPECT_EQ(total.glassMilliseconds.size(), static_cast<std::size_t>(kFrames - 1));
  EXPECT_EQ(total.stampsRejected, 1);
  for (const double glass : total.glassMilliseconds) {
    // Drawn before the suite's encode and decoded in this test, on one clock.
    EXPECT_GT(glass, 0);
    EXPECT_LT(glass, 60'000);
  }
}

TEST_F(ClientSessionTest, SessionErrorEndsTheSessionWithItsText) {
  connect(HostAnswer::refuse, secret);
  ASSERT_TRUE(events.waitFor([this] { return ended.has_value(); }));
  events.read([this] {
    EXPECT_EQ(*ended, kRefusal);
    EXPECT_FALSE(info);
  });
}

TEST_F(ClientSessionTest, WrongSecretNeverConnects) {
  connect(HostAnswer::stream, PairingSecret::generate());
  ASSERT_TRUE(events.waitFor([this] { return ended.has_value(); }));
  const std::string where = "Could not connect to 127.0.0.1:" + std::to_string(host->port());
  events.read([&] {
    EXPECT_EQ(ended->rfind(where, 0), 0u) << *ended;
    EXPECT_GT(ended->size(), where.size() + 2) << "the reason follows";
    EXPECT_FALSE(host->hello);
    EXPECT_FALSE(info);
  });
}

TEST_F(ClientSessionTest, ClipboardTextAndScriptedInputArriveAtTheHostInOrder) {
  const auto script = InputScript::parse(
      "move 0.25 0.75\nclick left\nwait 30\ntype Hi\nscroll 0 -120\nkey 0 down shift\n"
      "wait 5\nkey 0 up shift\n");
  std::vector<RemoteInput> expected;
  for (const auto& step : script.steps)
    if (const auto* input = std::get_if<RemoteInput>(&step)) expected.push_back(*input);
  const std::string text =
      "Gr\xc3\xbc\xc3\x9f"
      "e \xf0\x9f\x93\x8b\nline two";
  connect(HostAnswer::stream, secret, [&](ClientConfig& config) {
    config.inputScript = script.steps;
    config.clipboardText = text;
  });
  ASSERT_TRUE(
      events.waitFor([&] { return inputPlayed && host->inputs.size() >= expected.size(); }));
  events.read([&] {
    EXPECT_EQ(host->inputs, expected);
    EXPECT_EQ(host->clipboards, std::vector<std::string>{text});
    const auto& kinds = host->received;
    EXPECT_LT(std::find(kinds.begin(), kinds.end(), MessageKind::clipboard),
              std::find(kinds.begin(), kinds.end(), MessageKind::input))
        << "the clipboard goes out first, the script after it";
  });
}

TEST_F(ClientSessionTest, AFileSentToTheHostArrivesIntact) {
  testing::TemporaryFolder folder;
  const auto source = writeFile(folder.path() / "report.bin");
  connect(
      HostAnswer::stream, secret, [&](ClientConfig& config) { config.sendFile = source; },
      HostFiles{false, folder.path() / "host", std::nullopt});
  const auto sent = waitForClientFile<FileTransferEvent::Sent>();
  ASSERT_TRUE(sent) << "the transfer did not succeed";
  EXPECT_EQ(sent->name, "report.bin");
  events.read([&] {
    ASSERT_TRUE(host->hello);
    EXPECT_EQ(host->hello->fileTransfer, true);
    const auto received =
        std::find_if(host->fileEvents.begin(), host->fileEvents.end(),
                     [](const auto& e) { return e.template as<FileTransferEvent::Received>(); });
    ASSERT_NE(received, host->fileEvents.end());
    const auto& location = received->template as<FileTransferEvent::Received>()->location;
    EXPECT_EQ(location.filename(), "report.bin");
    EXPECT_EQ(digestOf(location), digestOf(source));
    // The client reported the start and the end of the transfer at least.
    const auto& first = fileEvents.front();
    ASSERT_TRUE(first.as<FileTransferEvent::Progress>());
    EXPECT_EQ(first.as<FileTransferEvent::Progress>()->done, 0);
    const auto& last = fileEvents[fileEvents.size() - 2];
    ASSERT_TRUE(last.as<FileTransferEvent::Progress>());
    EXPECT_EQ(last.as<FileTransferEvent::Progress>()->done,
              static_cast<std::int64_t>(std::filesystem::file_size(source)));
  });
}

TEST_F(ClientSessionTest, TheHostsRefusalOfAFileIsReportedWithItsReason) {
  testing::TemporaryFolder folder;
  const auto source = writeFile(folder.path() / "report.bin");
  connect(
      HostAnswer::stream, secret, [&](ClientConfig& config) { config.sendFile = source; },
      HostFiles{true, folder.path() / "host", std::nullopt});
  const auto failed = waitForClientFile<FileTransferEvent::Failed>();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->reason, kFilesOff);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "host"));
}

TEST_F(ClientSessionTest, TheFileTheHostOffersIsSavedInTheReceiveFolder) {
  testing::TemporaryFolder folder;
  const auto source = writeFile(folder.path() / "photo.raw");
  const auto inbox = folder.path() / "inbox";
  connect(
      HostAnswer::stream, secret,
      [&](ClientConfig& config) {
        config.requestHostFile = true;
        config.receiveDirectory = inbox;
      },
      HostFiles{false, folder.path() / "host", source});
  const auto received = waitForClientFile<FileTransferEvent::Received>();
  ASSERT_TRUE(received) << "nothing was received";
  EXPECT_EQ(received->location.filename(), "photo.raw");
  EXPECT_EQ(received->location.parent_path().parent_path(), inbox);
  EXPECT_EQ(digestOf(received->location), digestOf(source));
}

TEST_F(ClientSessionTest, WithoutAReceiveFolderTheHostsOfferIsDeclined) {
  testing::TemporaryFolder folder;
  const auto source = writeFile(folder.path() / "photo.raw");
  connect(
      HostAnswer::stream, secret, [&](ClientConfig& config) { config.requestHostFile = true; },
      HostFiles{false, folder.path() / "host", source});
  ASSERT_TRUE(events.waitFor([&] {
    return !host->fileEvents.empty() && host->fileEvents.back().as<FileTransferEvent::Failed>();
  }));
  events.read([&] {
    EXPECT_EQ(host->fileEvents.back().as<FileTransferEvent::Failed>()->reason,
              ClientSession::declinedText);
    ASSERT_EQ(fileEvents.size(), 1u) << "the offer is reported, the decline is not a failure";
    EXPECT_TRUE(fileEvents[0].as<FileTransferEvent::Offered>());
  });
}

}  // namespace
}  // namespace orvel
