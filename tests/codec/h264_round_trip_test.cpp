// The real encoder on each real backend into the real decoder, and the stream into the ffmpeg
// command.
#include <gtest/gtest.h>
#include <libyuv/compare.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <tuple>

#include <unistd.h>

#include "core/codec/annex_b_writer.hpp"
#include "core/codec/h264_decoder.hpp"
#include "core/codec/libav_encoder_backend.hpp"
#include "core/codec/openh264_encoder_backend.hpp"
#include "core/codec/x264_encoder_backend.hpp"
#include "tests/codec/encoded_stream.hpp"
#include "tests/support/test_pattern.hpp"

namespace orvel {
namespace {

struct Size {
  int width;
  int height;
};

void PrintTo(const Size& size, std::ostream* out) {
  *out << size.width << "x" << size.height;
}

struct RealBackend {
  const char* name;
  std::shared_ptr<EncoderBackend> (*make)();
  // How its description starts, and how it names a 3 Mbit/s low-latency rate.
  const char* opened;
  const char* rate;
};

void PrintTo(const RealBackend& backend, std::ostream* out) {
  *out << backend.name;
}

const RealBackend realBackends[] = {
    {"x264", [] { return std::shared_ptr<EncoderBackend>(std::make_shared<X264EncoderBackend>()); },
     "libx264 ultrafast zerolatency",
     "3000 kbit/s by a quantizer per frame (constant-QP mode, QP 11..51"},
    {"libav",
     [] { return std::shared_ptr<EncoderBackend>(std::make_shared<LibavEncoderBackend>()); },
     "libx264 preset ultrafast tune zerolatency", "3000 kbit/s (max 3000 kbit/s"},
    {"openh264",
     [] { return std::shared_ptr<EncoderBackend>(std::make_shared<OpenH264EncoderBackend>()); },
     "OpenH264", "3000 kbit/s (max 3000 kbit/s"},
};

// Grey with fresh noise in the top rows (a share of the height) of every frame: no prediction helps
// there, so the size of each frame follows the bit rate on every encoder. In a quarter too little
// changes for a scene change, which OpenH264 answers with an IDR picture.
void renderNoise(std::minstd_rand& random, double share, PixelBuffer& out) {
  out.fillBlack();
  for (int plane = 0; plane < PixelBuffer::planeCount; ++plane)
    for (int row = 0; row < out.rows(plane); ++row) {
      std::uint8_t* line = out.plane(plane) + static_cast<std::size_t>(row) * out.stride(plane);
      for (int x = 0; x < out.rowBytes(plane); ++x)
        line[x] = static_cast<std::uint8_t>(
            plane == 0 && row < out.rows(0) * share ? 112 + random() % 32 : 128);
    }
}

constexpr int kWidth = 640;
constexpr int kHeight = 360;

// Low-latency rate control at 30 fps, as the capture pipeline asks for it.
H264EncoderParameters noiseParameters(std::int64_t bitRate) {
  H264EncoderParameters parameters;
  parameters.width = kWidth;
  parameters.height = kHeight;
  parameters.frameRate = 30;
  parameters.bitRate = bitRate;
  parameters.lowLatencyRateControl = true;
  return parameters;
}

// Encodes frames first..last-1 of fresh noise, one at a time.
bool encodeNoise(EncodedStream& stream, std::minstd_rand& random, double share, int width,
                 int height, int first, int last) {
  for (int i = first; i < last; ++i) {
    auto picture = std::make_shared<PixelBuffer>(width, height);
    renderNoise(random, share, *picture);
    if (!stream.encode(picture, static_cast<std::uint64_t>(i))) return false;
  }
  return true;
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

class H264RoundTrip : public ::testing::TestWithParam<std::tuple<RealBackend, Size>> {};

TEST_P(H264RoundTrip, DecodesMovingContentCloseToTheSourceAndTheFfmpegCommandReadsTheStream) {
  const auto [backend, size] = GetParam();
  const auto [width, height] = size;
  constexpr int kFrames = 30;
  constexpr int kRequestAt = 12;
  const TestPattern pattern(width, height, TestPattern::Content::fullMotion);

  H264EncoderParameters parameters;
  parameters.width = width;
  parameters.height = height;
  EncodedStream stream(parameters, backend.make());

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

  const auto path = std::filesystem::temp_directory_path() /
                    ("orvel-round-trip-" + std::to_string(getpid()) + "-" + backend.name + "-" +
                     std::to_string(width) + ".h264");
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

std::string roundTripName(const ::testing::TestParamInfo<std::tuple<RealBackend, Size>>& info) {
  const RealBackend& backend = std::get<0>(info.param);
  const Size& size = std::get<1>(info.param);
  return std::string(backend.name) + "_" + std::to_string(size.width) + "x" +
         std::to_string(size.height);
}

INSTANTIATE_TEST_SUITE_P(Backends, H264RoundTrip,
                         ::testing::Combine(::testing::ValuesIn(realBackends),
                                            ::testing::Values(Size{1280, 720}, Size{1920, 1080})),
                         roundTripName);

class EncoderSession : public ::testing::TestWithParam<RealBackend> {};

// The bench prints this beside each row, so it must name the encoder and the settings it runs.
TEST_P(EncoderSession, SaysWhichEncoderItOpenedWithWhichRateAndKeyframeInterval) {
  EncodedStream stream(noiseParameters(3'000'000), GetParam().make());
  const std::string& text = stream.encoder->description();
  EXPECT_EQ(text.rfind(GetParam().opened, 0), 0u) << text;
  EXPECT_NE(text.find(GetParam().rate), std::string::npos) << text;
  EXPECT_NE(text.find("keyframe interval 60"), std::string::npos) << text;
}

TEST_P(EncoderSession, SetBitrateTakesEffectWhileRunningWithoutANewKeyframe) {
  EncodedStream stream(noiseParameters(30'000'000), GetParam().make());
  std::minstd_rand random(7);
  ASSERT_TRUE(encodeNoise(stream, random, 0.25, kWidth, kHeight, 0, 10));
  stream.encoder->setBitrate(1'000'000);
  ASSERT_TRUE(encodeNoise(stream, random, 0.25, kWidth, kHeight, 10, 20));

  // Bytes per frame interval, a skipped frame counting as none: the capture time is the index.
  const auto packets = stream.packets();
  ASSERT_EQ(packets.size() + static_cast<std::size_t>(stream.drops()), 20u);
  auto bytesPerFrame = [&](std::uint64_t first, std::uint64_t last) {
    double total = 0;
    for (const auto& packet : packets)
      if (packet.captureTime >= first && packet.captureTime < last)
        total += static_cast<double>(packet.avcc.size());
    return total / static_cast<double>(last - first);
  };
  EXPECT_LT(bytesPerFrame(15, 20) * 4, bytesPerFrame(5, 10));
  ASSERT_FALSE(packets.empty());
  EXPECT_TRUE(packets.front().isKeyframe);
  for (std::size_t i = 1; i < packets.size(); ++i) {
    EXPECT_FALSE(packets[i].isKeyframe) << "packet " << i;
    EXPECT_EQ(packets[i].sps, packets[0].sps);
  }
}

TEST_P(EncoderSession, OwnerLettingGoInsideTheOutputCallbackEndsTheEncoderOnItsThread) {
  H264EncoderParameters parameters;
  parameters.width = 64;
  parameters.height = 64;
  auto encoder = H264Encoder::create(parameters, GetParam().make(), SystemClock::shared());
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

INSTANTIATE_TEST_SUITE_P(Backends, EncoderSession, ::testing::ValuesIn(realBackends),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(OpenH264EncoderSession, SkippedFramesArriveAsDropsAndTheStreamStillDecodes) {
  // Noise at 1 Mbit/s overflows a one-frame budget, so OpenH264 skips frames to keep to it.
  EncodedStream stream(noiseParameters(1'000'000), std::make_shared<OpenH264EncoderBackend>());
  std::minstd_rand random(11);
  ASSERT_TRUE(encodeNoise(stream, random, 1.0, kWidth, kHeight, 0, 12));

  EXPECT_GT(stream.drops(), 0);
  EXPECT_TRUE(stream.errors().empty());
  H264Decoder decoder;
  int decoded = 0;
  int keyframeRequests = 0;
  decoder.onFrame = [&](const PixelFrame&) { ++decoded; };
  decoder.onKeyframeNeeded = [&] { ++keyframeRequests; };
  const auto packets = stream.packets();
  for (std::size_t i = 0; i < packets.size(); ++i) {
    EXPECT_EQ(packets[i].sequence, i + 1) << "drops take no number";
    decoder.decode(packets[i], 0);
  }
  EXPECT_EQ(decoded, static_cast<int>(packets.size()));
  EXPECT_EQ(keyframeRequests, 0);
}

TEST(X264EncoderSession, AOneByteChangeInAStillPictureReachesTheDecodedPicture) {
  // Blocks that equal the frame before are skipped without analysis, so a change the comparison
  // missed would never show: each case changes one byte where a sampled comparison looks least.
  struct Case {
    const char* what;
    int plane;
    int x;
    int y;
  };
  const Case cases[] = {
      {"luma, a block's first row", 0, 100, 32},
      {"luma, a block's last row and column", 0, 15, 47},
      {"chroma alone", 1, 201, 100},
      {"the partial last block", 0, kWidth - 1, kHeight - 1},
  };
  EncodedStream stream(noiseParameters(3'000'000), std::make_shared<X264EncoderBackend>());
  H264Decoder decoder;
  std::shared_ptr<const PixelBuffer> decoded;
  decoder.onFrame = [&](const PixelFrame& frame) { decoded = frame.buffer; };
  const TestPattern pattern(kWidth, kHeight, TestPattern::Content::desktop);
  // The still picture with every change made so far.
  std::vector<std::tuple<int, int, int, std::uint8_t>> changes;
  auto picture = [&] {
    auto out = std::make_shared<PixelBuffer>(kWidth, kHeight);
    pattern.render(0, *out);
    for (const auto& [plane, x, y, value] : changes)
      out->plane(plane)[y * out->stride(plane) + x] = value;
    return out;
  };
  std::uint64_t time = 0;
  auto encodeAndDecode = [&] {
    ASSERT_TRUE(stream.encode(picture(), ++time));
    decoder.decode(stream.packets().back(), 0);
    ASSERT_TRUE(decoded);
  };
  // Still frames first, so the picture is refined to the finest quantizer and then stays.
  for (int i = 0; i < 10; ++i) encodeAndDecode();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int was = decoded->plane(c.plane)[c.y * decoded->stride(c.plane) + c.x];
    const int wanted = was < 128 ? 235 : 16;
    changes.emplace_back(c.plane, c.x, c.y, static_cast<std::uint8_t>(wanted));
    encodeAndDecode();
    const int now = decoded->plane(c.plane)[c.y * decoded->stride(c.plane) + c.x];
    EXPECT_LT(std::abs(now - wanted), std::abs(was - wanted) / 2)
        << "was " << was << ", wanted " << wanted << ", decoded " << now;
  }
  EXPECT_TRUE(stream.errors().empty());
}

TEST(X264EncoderSession, ComparesOnlyTheCapturesChangedRowsAndOnlyForItsNextFrame) {
  // The capture's rows count only for the frame right after the one encoded last, of the same
  // capture: after a frame the encoder never saw, another capture's, or none, every row is read.
  struct Step {
    const char* what;
    FrameChange change;
    bool shown;  // whether a change outside the rows the capture gave reaches the picture
  };
  const std::vector<RowBand> top{{0, 16}};
  const Step steps[] = {
      {"the first frame", {7, 1, std::nullopt}, true},
      {"the next frame: only its rows are read", {7, 2, top}, false},
      {"a frame after one the encoder never saw", {7, 4, top}, true},
      {"another capture's frame", {8, 5, top}, true},
      {"a frame without rows", {8, 6, std::nullopt}, true},
      {"a capture that says nothing", {}, true},
  };
  EncodedStream stream(noiseParameters(3'000'000), std::make_shared<X264EncoderBackend>());
  H264Decoder decoder;
  std::shared_ptr<const PixelBuffer> decoded;
  decoder.onFrame = [&](const PixelFrame& frame) { decoded = frame.buffer; };
  const TestPattern pattern(kWidth, kHeight, TestPattern::Content::desktop);
  const int x = 100;
  const int y = 100;
  auto picture = [&](std::optional<std::uint8_t> value) {
    auto out = std::make_shared<PixelBuffer>(kWidth, kHeight);
    pattern.render(0, *out);
    if (value) out->plane(0)[y * out->stride(0) + x] = *value;
    return out;
  };
  std::uint64_t time = 0;
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(stream.encode(picture(std::nullopt), ++time));
    decoder.decode(stream.packets().back(), 0);
  }
  ASSERT_TRUE(decoded);
  int step = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    const int was = decoded->plane(0)[y * decoded->stride(0) + x];
    // Unlike the frame before's byte there, and far from what the picture shows.
    ++step;
    const auto value = static_cast<std::uint8_t>(was < 128 ? 235 - step : 16 + step);
    ASSERT_TRUE(stream.encode(picture(value), ++time, s.change));
    decoder.decode(stream.packets().back(), 0);
    const int now = decoded->plane(0)[y * decoded->stride(0) + x];
    if (s.shown)
      EXPECT_LT(std::abs(now - value), std::abs(was - value) / 2)
          << "was " << was << ", wanted " << static_cast<int>(value) << ", decoded " << now;
    else
      EXPECT_EQ(now, was);
  }
  EXPECT_TRUE(stream.errors().empty());
}

}  // namespace
}  // namespace orvel
