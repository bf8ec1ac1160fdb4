// The real encoder into the real decoder, and the stream into the ffmpeg command.
#include <gtest/gtest.h>
#include <libyuv/compare.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>

#include <unistd.h>

#include "core/codec/annex_b_writer.hpp"
#include "core/codec/h264_decoder.hpp"
#include "tests/codec/encoded_stream.hpp"

namespace orvel {
namespace {

struct Size {
  int width;
  int height;
};

void PrintTo(const Size& size, std::ostream* out) {
  *out << size.width << "x" << size.height;
}

double planePsnr(const PixelBuffer& a, const PixelBuffer& b, int plane) {
  return libyuv::CalcFramePsnr(a.plane(plane), a.stride(plane), b.plane(plane), b.stride(plane),
                               a.rowBytes(plane), a.rows(plane));
}

// The NAL unit types of a 4-byte length-prefixed payload; nullopt when the lengths do not add up.
std::optional<std::vector<int>> unitTypes(const Bytes& avcc) {
  std::vector<int> types;
  for (std::size_t at = 0; at < avcc.size();) {
    if (avcc.size() - at < 5) return std::nullopt;
    const std::size_t length = std::size_t{avcc[at]} << 24 | std::size_t{avcc[at + 1]} << 16 |
                               std::size_t{avcc[at + 2]} << 8 | avcc[at + 3];
    at += 4;
    if (length == 0 || length > avcc.size() - at) return std::nullopt;
    types.push_back(avcc[at] & 0x1F);
    at += length;
  }
  return types;
}

struct CommandResult {
  int status;
  std::string output;  // stdout and stderr together
};

CommandResult run(const std::string& command) {
  CommandResult result{-1, {}};
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char chunk[4096];
  while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe))
    result.output.append(chunk, n);
  result.status = pclose(pipe);
  return result;
}

class H264RoundTrip : public ::testing::TestWithParam<Size> {};

TEST_P(H264RoundTrip, DecodesMovingContentCloseToTheSourceAndTheFfmpegCommandReadsTheStream) {
  const auto [width, height] = GetParam();
  constexpr int kFrames = 30;
  constexpr int kRequestAt = 12;
  const TestPattern pattern(width, height, TestPattern::Content::fullMotion);

  H264EncoderParameters parameters;
  parameters.width = width;
  parameters.height = height;
  EncodedStream stream(parameters);

  H264Decoder decoder;
  std::vector<PixelFrame> decoded;
  int keyframeRequests = 0;
  decoder.onFrame = [&](const PixelFrame& frame) { decoded.push_back(frame); };
  decoder.onKeyframeNeeded = [&] { ++keyframeRequests; };

  double worstLuma = 100;
  double worstChroma = 100;
  for (int i = 0; i < kFrames; ++i) {
    auto picture = std::make_shared<PixelBuffer>(width, height);
    pattern.render(i, *picture);
    if (i == kRequestAt) stream.encoder->requestKeyframe();
    ASSERT_TRUE(stream.encode(picture, 1'000 + i)) << "frame " << i;
    const VideoPacket packet = stream.packets().back();
    EXPECT_EQ(packet.sequence, static_cast<std::uint64_t>(i + 1));
    EXPECT_EQ(packet.captureTime, static_cast<std::uint64_t>(1'000 + i));

    decoder.decode(packet, 0);
    ASSERT_EQ(decoded.size(), static_cast<std::size_t>(i + 1)) << "one picture per packet";
    const PixelBuffer& out = *decoded.back().buffer;
    ASSERT_EQ(out.width(), width);
    ASSERT_EQ(out.height(), height);
    worstLuma = std::min(worstLuma, planePsnr(*picture, out, 0));
    worstChroma = std::min(worstChroma, planePsnr(*picture, out, 1));
  }
  EXPECT_GE(worstLuma, 35.0);
  EXPECT_GE(worstChroma, 35.0);
  EXPECT_EQ(keyframeRequests, 0);
  EXPECT_TRUE(stream.errors().empty());
  EXPECT_NE(stream.callbackThread(), std::this_thread::get_id());

  const auto packets = stream.packets();
  EXPECT_TRUE(packets.front().isKeyframe);
  EXPECT_FALSE(packets[kRequestAt - 1].isKeyframe);
  EXPECT_TRUE(packets[kRequestAt].isKeyframe)
      << "the requested keyframe is the next admitted frame";
  EXPECT_EQ(packets.front().sps.at(0) & 0x1F, 7);
  EXPECT_EQ(packets.front().sps.at(1), 100) << "High profile";
  EXPECT_EQ(packets.front().pps.at(0) & 0x1F, 8);
  for (const auto& packet : packets) {
    SCOPED_TRACE(packet.sequence);
    EXPECT_EQ(packet.sps, packets.front().sps);
    EXPECT_EQ(packet.pps, packets.front().pps);
    const auto types = unitTypes(packet.avcc);
    ASSERT_TRUE(types) << "not 4-byte length-prefixed";
    EXPECT_EQ(
        std::count(types->begin(), types->end(), 7) + std::count(types->begin(), types->end(), 8),
        0)
        << "parameter sets travel out of band";
    EXPECT_EQ(std::count(types->begin(), types->end(), 5) > 0, packet.isKeyframe)
        << "keyframes are IDR pictures";
  }

  const auto path =
      std::filesystem::temp_directory_path() /
      ("orvel-round-trip-" + std::to_string(getpid()) + "-" + std::to_string(width) + ".h264");
  {
    AnnexBWriter writer;
    std::ofstream file(path, std::ios::binary);
    for (const auto& packet : packets) {
      const Bytes bytes = writer.write(packet);
      file.write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    }
  }
  const auto result =
      run("ffmpeg -nostdin -hide_banner -v error -xerror -i '" + path.string() + "' -f framecrc -");
  std::filesystem::remove(path);
  EXPECT_EQ(result.status, 0) << result.output;
  int frames = 0;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    EXPECT_EQ(line.rfind("0,", 0), 0u) << "not a frame line: " << line;
    ++frames;
  }
  EXPECT_EQ(frames, kFrames);
}

INSTANTIATE_TEST_SUITE_P(Sizes, H264RoundTrip, ::testing::Values(Size{1280, 720}, Size{1920, 1080}),
                         [](const auto& param) {
                           return std::to_string(param.param.width) + "x" +
                                  std::to_string(param.param.height);
                         });

TEST(LibavEncoderSession, SetBitrateTakesEffectWhileRunningWithoutANewKeyframe) {
  constexpr int kWidth = 640;
  constexpr int kHeight = 360;
  const TestPattern pattern(kWidth, kHeight, TestPattern::Content::fullMotion);
  H264EncoderParameters parameters;
  parameters.width = kWidth;
  parameters.height = kHeight;
  parameters.frameRate = 30;
  parameters.bitRate = 30'000'000;
  parameters.lowLatencyRateControl = true;
  EncodedStream stream(parameters);
  ASSERT_TRUE(stream.encodePattern(pattern, kWidth, kHeight, 0, 10));
  stream.encoder->setBitrate(1'000'000);
  ASSERT_TRUE(stream.encodePattern(pattern, kWidth, kHeight, 10, 20));

  const auto packets = stream.packets();
  ASSERT_EQ(packets.size(), 20u);
  auto meanSize = [&](int first, int last) {
    double total = 0;
    for (int i = first; i < last; ++i) total += static_cast<double>(packets[i].avcc.size());
    return total / (last - first);
  };
  EXPECT_LT(meanSize(15, 20) * 2, meanSize(5, 10));
  for (std::size_t i = 1; i < packets.size(); ++i) {
    EXPECT_FALSE(packets[i].isKeyframe) << "packet " << i;
    EXPECT_EQ(packets[i].sps, packets[0].sps);
  }
}

TEST(LibavEncoderSession, OwnerLettingGoInsideTheOutputCallbackEndsTheEncoderOnItsThread) {
  H264EncoderParameters parameters;
  parameters.width = 64;
  parameters.height = 64;
  auto encoder = H264Encoder::create(parameters);
  std::mutex mutex;
  std::shared_ptr<H264Encoder> owner = encoder;  // the only reference once the test lets go
  std::promise<std::thread::id> destroyedOn;
  // Destroyed with the encoder's callbacks, which happens in the encoder's destructor.
  auto witness = std::shared_ptr<void>(
      nullptr, [&](void*) { destroyedOn.set_value(std::this_thread::get_id()); });
  encoder->onFrameDropped = [witness] {};
  witness.reset();
  encoder->onPacket = [&](VideoPacket, double) {
    std::shared_ptr<H264Encoder> last;
    std::lock_guard guard(mutex);
    last.swap(owner);
  };
  auto picture = std::make_shared<PixelBuffer>(64, 64);
  picture->fillBlack();
  {
    std::lock_guard guard(mutex);
    ASSERT_TRUE(encoder->encode(picture, std::chrono::nanoseconds(0), 1));
    encoder.reset();
  }
  auto destroyed = destroyedOn.get_future();
  ASSERT_EQ(destroyed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_NE(destroyed.get(), std::this_thread::get_id());
}

}  // namespace
}  // namespace orvel
