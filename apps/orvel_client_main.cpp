// orvel-client: the reference client. Connects to an Orvel host with the pairing secret, shows
// what arrives (statistics, the latest cursor, window list and clipboard) and can keep the
// latest decoded picture as PNG and the stream as an Annex B file.
#include <CLI/CLI.hpp>
#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include "apps/client/client_session.hpp"
#include "apps/client/frame_png.hpp"
#include "core/codec/annex_b_writer.hpp"
#include "core/protocol/orvel_error.hpp"
#include "core/runtime/io_thread_pool.hpp"
#include "core/security/pairing_secret.hpp"

namespace {

using orvel::Bytes;

struct Options {
  std::string host = "127.0.0.1";
  std::uint16_t port = 48100;
  std::string secretFile;
  std::string secretText;
  std::string name = "orvel-client";
  std::string size = "1920x1080";
  int fps = 60;
  bool datagrams = false;
  bool localPointer = false;
  int seconds = 0;
  std::string savePng;
  std::string record;
  bool stats = false;
};

// "WxH" with both numbers positive; nothing otherwise.
std::optional<std::pair<int, int>> parseSize(const std::string& text) {
  int width = 0;
  int height = 0;
  char x = 0;
  std::istringstream in(text);
  if (!(in >> width >> x >> height) || x != 'x' || width <= 0 || height <= 0 || !in.eof())
    return std::nullopt;
  return std::pair{width, height};
}

Bytes readSecret(const Options& options) {
  if (!options.secretText.empty()) return orvel::PairingSecret::parse(options.secretText);
  std::ifstream file(options.secretFile, std::ios::binary);
  if (!file) throw std::runtime_error("Cannot read the secret file " + options.secretFile);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return orvel::PairingSecret::parse(text);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  CLI::App app{
      "orvel-client: connect to an Orvel host, decode its desktop video and report on it."};
  app.add_option("--host", options.host, "Host address to connect to")->capture_default_str();
  app.add_option("--port", options.port, "Host control port")->capture_default_str();
  auto* secretFile =
      app.add_option("--secret-file", options.secretFile,
                     "File holding the pairing secret (Base64, as the host shows it)");
  auto* secretText =
      app.add_option("--secret", options.secretText, "The pairing secret itself, Base64 text");
  secretFile->excludes(secretText);
  app.add_option("--name", options.name, "Name the host shows for this client")
      ->capture_default_str();
  app.add_option("--size", options.size, "Picture size to ask for, WIDTHxHEIGHT")
      ->capture_default_str();
  app.add_option("--fps", options.fps, "Frame rate to ask for")
      ->capture_default_str()
      ->check(CLI::Range(1, 120));
  app.add_flag("--datagrams", options.datagrams,
               "Ask for video over DTLS datagrams (falls back to the control channel)");
  app.add_flag("--local-pointer", options.localPointer,
               "Ask the host to leave the pointer out of the video and send cursor updates");
  app.add_option("--seconds", options.seconds,
                 "Stay connected this many seconds, then say goodbye (default: until "
                 "SIGINT/SIGTERM)")
      ->check(CLI::PositiveNumber);
  app.add_option("--save-png", options.savePng, "Write the latest decoded picture here on exit");
  app.add_option("--record", options.record, "Write the received stream here as Annex B H.264");
  app.add_flag("--stats", options.stats,
               "Print one line per second: fps, Mbit/s, capture-to-decoded age p50, round trip");
  CLI11_PARSE(app, argc, argv);

  const auto size = parseSize(options.size);
  if (!size) {
    std::cerr << "orvel-client: --size must be WIDTHxHEIGHT, for example 1920x1080\n";
    return 2;
  }
  if (options.secretFile.empty() && options.secretText.empty()) {
    std::cerr << "orvel-client: give the pairing secret with --secret-file PATH or --secret "
                 "BASE64\n";
    return 2;
  }
  orvel::ClientConfig config;
  try {
    config.secret = readSecret(options);
  } catch (const std::exception& e) {
    std::cerr << "orvel-client: " << e.what() << "\n";
    return 2;
  }
  config.host = options.host;
  config.port = options.port;
  config.name = options.name;
  config.width = size->first;
  config.height = size->second;
  config.fps = options.fps;
  config.mediaDatagrams = options.datagrams;
  config.localPointer = options.localPointer;

  std::ofstream recording;
  if (!options.record.empty()) {
    recording.open(options.record, std::ios::binary | std::ios::trunc);
    if (!recording) {
      std::cerr << "orvel-client: cannot write " << options.record << "\n";
      return 2;
    }
  }
  orvel::AnnexBWriter writer;  // used on the session's queue only
  std::mutex latestLock;
  std::shared_ptr<const orvel::PixelBuffer> latest;  // guarded by latestLock
  std::promise<std::optional<std::string>> ended;

  orvel::IoThreadPool pool(2);
  auto session = orvel::ClientSession::create(pool.context(), config);
  session->onAccepted = [](const orvel::SessionInfo& info) {
    std::cerr << "Accepted: " << info.width << "x" << info.height;
    if (info.fps) std::cerr << " at " << *info.fps << " fps";
    if (info.displayResult) std::cerr << " (" << *info.displayResult << ")";
    std::cerr << "\n";
  };
  session->onFrame = [&](const orvel::PixelFrame& frame) {
    std::lock_guard lock(latestLock);
    latest = frame.buffer;
  };
  if (recording.is_open()) {
    session->onPacket = [&](const orvel::VideoPacket& packet) {
      try {
        const Bytes bytes = writer.write(packet);
        recording.write(reinterpret_cast<const char*>(bytes.data()),
                        static_cast<std::streamsize>(bytes.size()));
      } catch (const orvel::OrvelError& e) {
        std::cerr << "orvel-client: recording: " << e.what() << "\n";
      }
    };
  }
  if (options.stats) {
    session->onStatistics = [](const orvel::ClientStatistics& statistics) {
      std::cout << statistics.line() << std::endl;
    };
  }
  session->onEnded = [&](const std::optional<std::string>& error) { ended.set_value(error); };

  asio::signal_set signals(pool.context(), SIGINT, SIGTERM);
  signals.async_wait([session](const std::error_code& error, int) {
    if (!error) session->close();
  });
  if (options.seconds > 0)
    session->queue()->postAfter(std::chrono::seconds(options.seconds),
                                [session] { session->close(); });
  session->start();

  const std::optional<std::string> error = ended.get_future().get();
  signals.cancel();
  int status = 0;
  if (error) {
    std::cerr << "orvel-client: " << *error << "\n";
    status = 1;
  }
  const std::string extras = session->lastReceived().describe();
  if (!extras.empty()) std::cerr << extras;
  if (!options.savePng.empty()) {
    std::shared_ptr<const orvel::PixelBuffer> picture;
    {
      std::lock_guard lock(latestLock);
      picture = latest;
    }
    if (!picture) {
      std::cerr << "orvel-client: no picture was decoded; " << options.savePng << " not written\n";
      status = 1;
    } else {
      try {
        orvel::writeFramePng(*picture, options.savePng);
        std::cerr << "Saved " << picture->width() << "x" << picture->height() << " picture to "
                  << options.savePng << "\n";
      } catch (const std::exception& e) {
        std::cerr << "orvel-client: " << e.what() << "\n";
        status = 1;
      }
    }
  }
  pool.stop();
  return status;
}
