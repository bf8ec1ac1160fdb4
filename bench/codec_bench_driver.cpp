// The codec side of bench/codec_bench.sh: writes raw NV12 test frames, encodes them with
// H264Encoder and decodes the packets with H264Decoder, timing each run the way
// `ffmpeg -benchmark` times its own (from opening the codec to the last output, file reads and
// writes included) so that the script can compare the two.
//
//   codec_bench_driver x264            (prints the preset and the x264 parameters it adds)
//   codec_bench_driver generate WIDTH HEIGHT FRAMES desktop|scroll|motion RAW
//   codec_bench_driver encode WIDTH HEIGHT FPS BITRATE RAW PACKETS ANNEXB
//   codec_bench_driver decode PACKETS
//   codec_bench_driver psnr WIDTH HEIGHT RAW PACKETS
//
// PACKETS holds VideoPacket records, each preceded by its length as 4 bytes big-endian (the
// same form the decoder's fuzz harness reads). Prints "rtime=SECONDS cpu=SECONDS frames=N ...",
// wall-clock and CPU time (all threads, user and system) like ffmpeg's "bench:" line. A packet's
// capture time is the index of its frame, so that psnr can pair decoded pictures with sources.
// ORVEL_ENCODER picks the encoder as it does for the host.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/uio.h>
#include <unistd.h>

#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "core/codec/annex_b_writer.hpp"
#include "core/codec/h264_decoder.hpp"
#include "core/codec/h264_encoder.hpp"
#include "core/codec/libav_encoder_backend.hpp"
#include "core/protocol/big_endian.hpp"
#include "tests/support/test_pattern.hpp"

#include <libyuv/compare.h>

namespace {

using namespace orvel;

double seconds() {
  return static_cast<double>(monotonicNanos()) / 1e9;
}

// User and system CPU time of the whole process, every thread included.
double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto toSeconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
}

int usage() {
  std::cerr
      << "usage: codec_bench_driver x264 | generate W H FRAMES desktop|scroll|motion RAW |"
         " encode W H FPS BITRATE RAW PACKETS ANNEXB | decode PACKETS | psnr W H RAW PACKETS\n";
  return 2;
}

void writeAll(std::ofstream& out, ByteView bytes) {
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Reads one tightly packed NV12 frame straight into the buffer's rows (one copy).
bool readFrame(int fd, PixelBuffer& buffer) {
  std::vector<iovec> rows;
  for (int plane = 0; plane < PixelBuffer::planeCount; ++plane)
    for (int row = 0; row < buffer.rows(plane); ++row)
      rows.push_back({buffer.plane(plane) + static_cast<std::size_t>(row) * buffer.stride(plane),
                      static_cast<std::size_t>(buffer.rowBytes(plane))});
  for (std::size_t at = 0; at < rows.size();) {
    const int count = static_cast<int>(std::min<std::size_t>(IOV_MAX, rows.size() - at));
    std::size_t wanted = 0;
    for (int i = 0; i < count; ++i) wanted += rows[at + i].iov_len;
    if (readv(fd, rows.data() + at, count) != static_cast<ssize_t>(wanted)) return false;
    at += count;
  }
  return true;
}

int generate(int width, int height, int frames, const std::string& content,
             const std::string& path) {
  const TestPattern pattern(width, height,
                            content == "desktop"  ? TestPattern::Content::desktop
                            : content == "scroll" ? TestPattern::Content::textScroll
                                                  : TestPattern::Content::fullMotion);
  PixelBuffer frame(width, height);
  std::ofstream out(path, std::ios::binary);
  for (int i = 0; i < frames; ++i) {
    pattern.render(i, frame);
    for (int plane = 0; plane < PixelBuffer::planeCount; ++plane)
      for (int row = 0; row < frame.rows(plane); ++row)
        writeAll(out,
                 ByteView(frame.plane(plane) + static_cast<std::size_t>(row) * frame.stride(plane),
                          static_cast<std::size_t>(frame.rowBytes(plane))));
  }
  return out ? 0 : 1;
}

int encode(int width, int height, int fps, std::int64_t bitRate, const std::string& rawPath,
           const std::string& packetPath, const std::string& annexBPath) {
  const int fd = open(rawPath.c_str(), O_RDONLY);
  if (fd < 0) return 1;
  std::ofstream packets(packetPath, std::ios::binary);
  std::ofstream annexB(annexBPath, std::ios::binary);
  AnnexBWriter writer;

  std::mutex mutex;
  std::condition_variable done;
  std::vector<VideoPacket> ready;
  int outputs = 0;
  double encodeMilliseconds = 0;
  std::size_t bytes = 0;

  const double start = seconds();
  const double cpuStart = cpuSeconds();
  H264EncoderParameters parameters;
  parameters.width = width;
  parameters.height = height;
  parameters.frameRate = fps;
  parameters.bitRate = bitRate;
  parameters.lowLatencyRateControl = true;
  auto encoder = H264Encoder::create(parameters);
  encoder->onPacket = [&](VideoPacket packet, double milliseconds) {
    std::lock_guard guard(mutex);
    ready.push_back(std::move(packet));
    encodeMilliseconds += milliseconds;
    ++outputs;
    done.notify_one();
  };
  encoder->onFrameDropped = [&] {
    std::lock_guard guard(mutex);
    ++outputs;
    done.notify_one();
  };
  encoder->onError = [&](const std::string& message) {
    std::cerr << "encoder: " << message << "\n";
    std::lock_guard guard(mutex);
    ++outputs;
    done.notify_one();
  };

  // One frame in flight, as the capture pipeline runs it: read, hand over, wait for the output.
  auto frame = std::make_shared<PixelBuffer>(width, height);
  int frames = 0;
  for (;; ++frames) {
    if (frame.use_count() > 1) frame = std::make_shared<PixelBuffer>(width, height);
    if (!readFrame(fd, *frame)) break;
    if (!encoder->encode(frame, std::chrono::nanoseconds(frames),
                         static_cast<std::uint64_t>(frames)))
      return 1;
    std::vector<VideoPacket> out;
    {
      std::unique_lock lock(mutex);
      done.wait(lock, [&] { return outputs > frames; });
      out.swap(ready);
    }
    for (const auto& packet : out) {
      Bytes record;
      const Bytes encoded = packet.encoded();
      appendBigEndian(record, static_cast<std::uint32_t>(encoded.size()));
      writeAll(packets, record);
      writeAll(packets, encoded);
      writeAll(annexB, writer.write(packet));
      bytes += packet.avcc.size();
    }
  }
  encoder->invalidate();
  packets.flush();
  annexB.flush();
  const double elapsed = seconds() - start;
  const double cpu = cpuSeconds() - cpuStart;
  close(fd);
  std::printf("rtime=%.4f cpu=%.4f frames=%d encoder_ms=%.3f bytes=%zu\n", elapsed, cpu, frames,
              frames ? encodeMilliseconds / frames : 0.0, bytes);
  return packets && annexB ? 0 : 1;
}

// One record of a PACKETS file; false at its end or when it is cut short.
bool readPacket(std::ifstream& in, VideoPacket& packet) {
  Bytes header(4);
  if (!in.read(reinterpret_cast<char*>(header.data()), 4)) return false;
  Bytes record(readBigEndian<std::uint32_t>(header, 0));
  if (!in.read(reinterpret_cast<char*>(record.data()), static_cast<std::streamsize>(record.size())))
    return false;
  packet = VideoPacket::decode(record);
  return true;
}

double planePsnr(const PixelBuffer& a, const PixelBuffer& b, int plane) {
  return libyuv::CalcFramePsnr(a.plane(plane), a.stride(plane), b.plane(plane), b.stride(plane),
                               a.rowBytes(plane), a.rows(plane));
}

// What a viewer sees against the source, frame by frame: a frame the encoder dropped is shown as
// the picture before it. Prints the mean luma and chroma PSNR in dB and the frames dropped.
int psnr(int width, int height, const std::string& rawPath, const std::string& packetPath) {
  const int fd = open(rawPath.c_str(), O_RDONLY);
  std::ifstream in(packetPath, std::ios::binary);
  if (fd < 0 || !in) return 1;
  H264Decoder decoder;
  std::shared_ptr<const PixelBuffer> shown;
  decoder.onFrame = [&](const PixelFrame& frame) { shown = frame.buffer; };
  VideoPacket packet;
  bool pending = readPacket(in, packet);
  PixelBuffer source(width, height);
  double luma = 0;
  double chroma = 0;
  int frames = 0;
  int dropped = 0;
  for (; readFrame(fd, source); ++frames) {
    if (pending && packet.captureTime == static_cast<std::uint64_t>(frames)) {
      decoder.decode(packet, 0);
      pending = readPacket(in, packet);
    } else {
      ++dropped;
    }
    if (!shown) return 1;
    luma += planePsnr(source, *shown, 0);
    chroma += planePsnr(source, *shown, 1);
  }
  close(fd);
  if (frames == 0) return 1;
  std::printf("psnr_y=%.2f psnr_uv=%.2f dropped=%d\n", luma / frames, chroma / frames, dropped);
  return 0;
}

int decode(const std::string& packetPath) {
  std::ifstream in(packetPath, std::ios::binary);
  if (!in) return 1;
  int frames = 0;
  int packets = 0;
  double decodeMilliseconds = 0;
  const double start = seconds();
  const double cpuStart = cpuSeconds();
  H264Decoder decoder;
  decoder.onFrame = [&](const PixelFrame& frame) {
    ++frames;
    decodeMilliseconds += frame.decodeMilliseconds;
  };
  decoder.onKeyframeNeeded = [] { std::cerr << "decoder: keyframe needed\n"; };
  VideoPacket packet;
  while (readPacket(in, packet)) {
    decoder.decode(packet, monotonicNanos());
    ++packets;
  }
  const double elapsed = seconds() - start;
  const double cpu = cpuSeconds() - cpuStart;
  std::printf("rtime=%.4f cpu=%.4f frames=%d decoder_ms=%.3f\n", elapsed, cpu, frames,
              frames ? decodeMilliseconds / frames : 0.0);
  return frames == packets ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 1 && args[0] == "x264") {
      std::cout << LibavEncoderBackend::x264Preset << " "
                << LibavEncoderBackend::x264HighProfileTools << "\n";
      return 0;
    }
    if (args.size() == 6 && args[0] == "generate")
      return generate(std::stoi(args[1]), std::stoi(args[2]), std::stoi(args[3]), args[4], args[5]);
    if (args.size() == 8 && args[0] == "encode")
      return encode(std::stoi(args[1]), std::stoi(args[2]), std::stoi(args[3]), std::stoll(args[4]),
                    args[5], args[6], args[7]);
    if (args.size() == 2 && args[0] == "decode") return decode(args[1]);
    if (args.size() == 5 && args[0] == "psnr")
      return psnr(std::stoi(args[1]), std::stoi(args[2]), args[3], args[4]);
  } catch (const std::exception& error) {
    std::cerr << "codec_bench_driver: " << error.what() << "\n";
    return 1;
  }
  return usage();
}
