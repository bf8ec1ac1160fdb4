// orvel-client: the reference client. Connects to an Orvel host with the pairing secret, shows
// what arrives (statistics, the latest cursor, window list and clipboard) and can keep the
// latest decoded picture as PNG and the stream as an Annex B file; it can also play scripted
// input, send clipboard text, send a file and take the files the host offers.
#include <CLI/CLI.hpp>
#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "apps/client/client_session.hpp"
#include "apps/client/frame_png.hpp"
#include "apps/client/input_script.hpp"
#include "apps/client/picture_size.hpp"
#include "apps/client/transfer_progress.hpp"
#include "core/codec/annex_b_writer.hpp"
#include "core/files/file_offer.hpp"
#include "core/files/source_file.hpp"
#include "core/protocol/orvel_error.hpp"
#include "core/runtime/graphemes.hpp"
#include "core/runtime/io_thread_pool.hpp"
#include "core/runtime/stream_allocator.hpp"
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
  bool separateDesktop = false;
  bool fillMonitor = false;
  int seconds = 0;
  std::string savePng;
  std::string record;
  bool stats = false;
  std::string inputScript;
  std::string clipboardText;
  std::string clipboardFile;
  std::string sendFile;
  std::string receiveDir;
  bool fetchHostFile = false;
  bool untilDone = false;
  bool listWindows = false;
  std::vector<int> readStamp;  // X, Y[, cell size]
};

// Thrown for a problem found before connecting; what() is the whole message.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string readFile(const std::string& path, const std::string& what) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw UsageError("cannot read the " + what + " " + path);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::optional<std::string> clipboardText(const Options& options) {
  if (options.clipboardText.empty() && options.clipboardFile.empty()) return std::nullopt;
  std::string text = options.clipboardFile.empty()
                         ? options.clipboardText
                         : readFile(options.clipboardFile, "clipboard file");
  if (text.size() > orvel::ClientSession::maximumClipboardBytes)
    throw UsageError(
        "the clipboard text is " + std::to_string(text.size()) + " bytes; a host takes at most " +
        std::to_string(orvel::ClientSession::maximumClipboardBytes) + " bytes of UTF-8 text");
  if (!orvel::isValidUtf8(text)) throw UsageError("the clipboard text is not valid UTF-8");
  return text;
}

// The checks the transfer makes again once connected, so that a hopeless file fails at once.
void checkFileToSend(const std::string& path) {
  try {
    auto file = orvel::SourceFile::open(std::filesystem::absolute(path));
    const orvel::FileOffer offer{orvel::Uuid::random(),
                                 std::filesystem::path(path).filename().string(), file.length()};
    if (offer.size > orvel::FileOffer::maximumSize)
      throw UsageError(path + " is " + std::to_string(offer.size) +
                       " bytes; files must be 256 MB or smaller");
    if (!offer.isValid())
      throw UsageError("the name of " + path + " cannot be sent; rename it and try again");
  } catch (const UsageError&) {
    throw;
  } catch (const std::exception& e) {
    throw UsageError("cannot send " + path + ": " + e.what());
  }
}

// What the session has done of what was asked, for the exit status and --until-done.
struct Outcome {
  std::mutex lock;
  bool scriptPlayed = false;
  bool fileSent = false;
  bool fileReceived = false;
  std::optional<std::string> fileFailure;  // the first failure reported
};

Bytes readSecret(const Options& options) {
  if (!options.secretText.empty()) return orvel::PairingSecret::parse(options.secretText);
  std::ifstream file(options.secretFile, std::ios::binary);
  if (!file) throw std::runtime_error("Cannot read the secret file " + options.secretFile);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return orvel::PairingSecret::parse(text);
}

}  // namespace

int main(int argc, char** argv) {
  orvel::keepFrameBuffersMapped();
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
  app.add_flag("--separate-desktop", options.separateDesktop,
               "Ask for a desktop of its own (a virtual display of --size, when the host allows "
               "one) rather than the main desktop");
  app.add_flag("--fill-monitor", options.fillMonitor,
               "Ask the host to fit its main desktop to --size rather than add borders")
      ->excludes("--separate-desktop");
  app.add_option("--seconds", options.seconds,
                 "Stay connected this many seconds, then say goodbye (default: until "
                 "SIGINT/SIGTERM)")
      ->check(CLI::PositiveNumber);
  app.add_option("--save-png", options.savePng, "Write the latest decoded picture here on exit");
  app.add_option("--record", options.record, "Write the received stream here as Annex B H.264");
  app.add_flag("--stats", options.stats,
               "Print one line per second (fps, Mbit/s, capture-to-decoded age p50 and p95, round "
               "trip, keyframe requests, decode errors, frames lost and late, and the seconds "
               "with datagram video) and, on exit, a summary of every second but the first");
  app.add_option("--read-stamp", options.readStamp,
                 "Read the frame stamp (a 10x12 grid of black and white cells, SIZE pixels each, "
                 "default 16, holding a CLOCK_MONOTONIC drawing time in nanoseconds, as "
                 "bench/capture_bench_driver's mover draws it) at pixel X,Y of every decoded "
                 "picture, and with --stats print glass-to-glass age p50 and p95 (decoded minus "
                 "drawn, on this machine's clock) and the stamps that did not read")
      ->delimiter(',')
      ->expected(2, 3)
      ->type_name("X,Y[,SIZE]")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--input-script", options.inputScript,
                 "Play the input events in this file once the host accepts; one event a line:\n"
                 "  move X Y            pointer to X, Y (fractions 0-1 of the picture)\n"
                 "  down|up|click BUTTON [X Y]   left, right or middle\n"
                 "  scroll DX DY        pixels; negative DY scrolls up\n"
                 "  key CODE down|up|press   Mac virtual key code 0-127\n"
                 "  type TEXT           the rest of the line, US keyboard layout\n"
                 "  wait MS             pause in milliseconds\n"
                 "  release             release all held keys and buttons\n"
                 "Pointer and key lines take modifiers after them: shift, control, option,\n"
                 "command, capslock, fn. \"#\" starts a comment (except in type text).")
      ->check(CLI::ExistingFile);
  auto* clipboardTextOption =
      app.add_option("--clipboard-text", options.clipboardText,
                     "Send this text as the clipboard once the host accepts (at most 262144 "
                     "bytes of UTF-8)");
  auto* clipboardFileOption =
      app.add_option("--clipboard-file", options.clipboardFile,
                     "Send the UTF-8 text of this file as the clipboard once the host accepts")
          ->check(CLI::ExistingFile);
  clipboardTextOption->excludes(clipboardFileOption);
  app.add_flag("--list-windows", options.listWindows,
               "Ask for the host's window list once accepted (printed at the end)");
  app.add_option("--send-file", options.sendFile,
                 "Send this file (at most 256 MB) once the host accepts; prints progress and "
                 "the outcome, and exits non-zero when the transfer fails")
      ->check(CLI::ExistingFile);
  auto* receiveDirOption =
      app.add_option("--receive-dir", options.receiveDir,
                     "Take the files the host offers and save each below this folder, in a "
                     "folder named by its transfer id (no folder given: the current one). "
                     "Without this option offers are declined")
          ->expected(0, 1);
  app.add_flag("--fetch-host-file", options.fetchHostFile,
               "Ask the host for the one file copied on it, saved as --receive-dir says")
      ->needs(receiveDirOption);
  app.add_flag("--until-done", options.untilDone,
               "Say goodbye once the input script has played, the clipboard text is out and "
               "the file transfers have ended");
  app.set_version_flag("--version", "orvel-client " ORVEL_VERSION);
  CLI11_PARSE(app, argc, argv);

  const auto size = orvel::parsePictureSize(options.size);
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
  config.separateDesktop = options.separateDesktop;
  config.fillMonitor = options.fillMonitor;
  if (!options.readStamp.empty()) {
    config.stamp =
        orvel::FrameStamp::Place{options.readStamp[0], options.readStamp[1],
                                 options.readStamp.size() > 2 ? options.readStamp[2] : 16};
    if (config.stamp->cell < 4) {
      std::cerr << "orvel-client: --read-stamp needs cells of 4 pixels or more\n";
      return 2;
    }
  }
  const bool receiving = app.count("--receive-dir") > 0;
  try {
    if (!options.inputScript.empty())
      config.inputScript = orvel::InputScript::load(options.inputScript).steps;
    config.clipboardText = clipboardText(options);
    config.listWindows = options.listWindows;
    if (!options.sendFile.empty()) {
      checkFileToSend(options.sendFile);
      config.sendFile = options.sendFile;
    }
    if (receiving) {
      config.receiveDirectory = std::filesystem::absolute(
          options.receiveDir.empty() ? std::filesystem::current_path()
                                     : std::filesystem::path(options.receiveDir));
      if (std::filesystem::exists(*config.receiveDirectory) &&
          !std::filesystem::is_directory(*config.receiveDirectory))
        throw UsageError("--receive-dir " + options.receiveDir + " is not a folder");
    }
  } catch (const orvel::InputScriptError& e) {
    std::cerr << "orvel-client: " << options.inputScript << ": " << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "orvel-client: " << e.what() << "\n";
    return 2;
  }
  config.requestHostFile = options.fetchHostFile;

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
  Outcome progress;
  std::weak_ptr<orvel::ClientSession> weakSession = session;
  // On the session's queue: with --until-done, goodbye once everything asked for is over.
  const auto closeWhenDone = [&, weakSession] {
    if (!options.untilDone) return;
    {
      std::lock_guard lock(progress.lock);
      const bool fileOver = progress.fileFailure || progress.fileSent || options.sendFile.empty();
      const bool fetchOver =
          progress.fileFailure || progress.fileReceived || !options.fetchHostFile;
      const bool scriptOver = progress.scriptPlayed || config.inputScript.empty();
      if (!fileOver || !fetchOver || !scriptOver) return;
    }
    if (auto live = weakSession.lock()) live->close();
  };
  session->onAccepted = [closeWhenDone](const orvel::SessionInfo& info) {
    std::cerr << "Accepted: " << info.width << "x" << info.height;
    if (info.fps) std::cerr << " at " << *info.fps << " fps";
    if (info.displayResult) std::cerr << " (" << *info.displayResult << ")";
    std::cerr << "\n";
    closeWhenDone();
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
  // Every interval after the first, which holds the connection's set-up and first keyframe.
  std::mutex totalLock;
  std::optional<orvel::ClientStatistics> total;  // guarded by totalLock
  if (options.stats) {
    session->onStatistics = [&](const orvel::ClientStatistics& statistics) {
      std::cout << statistics.line() << std::endl;
      std::lock_guard lock(totalLock);
      if (!total)
        total.emplace();
      else
        total->add(statistics);
    };
  }
  session->onEnded = [&](const std::optional<std::string>& error) { ended.set_value(error); };

  session->onInputPlayed = [&, closeWhenDone] {
    {
      std::lock_guard lock(progress.lock);
      progress.scriptPlayed = true;
    }
    std::cerr << "Input script played\n";
    closeWhenDone();
  };
  orvel::TransferProgress transferProgress;  // used on the session's queue only
  session->onFileTransfer = [&, closeWhenDone](const orvel::FileTransferEvent& event) {
    using Event = orvel::FileTransferEvent;
    if (const auto* offered = event.as<Event::Offered>()) {
      std::cerr << "The host offers " << offered->offer.name << " (" << offered->offer.size
                << " bytes): "
                << (receiving ? "saving it below " + config.receiveDirectory->string()
                              : std::string("declined; start orvel-client with --receive-dir "
                                            "to take files"))
                << "\n";
    } else if (const auto* step = event.as<Event::Progress>()) {
      if (auto line = transferProgress.line(*step, orvel::monotonicNanos()))
        std::cerr << *line << "\n";
    } else {
      {
        std::lock_guard lock(progress.lock);
        if (const auto* sent = event.as<Event::Sent>()) {
          progress.fileSent = true;
          std::cerr << "Sent " << sent->name << "\n";
        } else if (const auto* received = event.as<Event::Received>()) {
          progress.fileReceived = true;
          std::cerr << "Received " << received->location.string() << "\n";
        } else if (const auto* failed = event.as<Event::Failed>()) {
          if (!progress.fileFailure) progress.fileFailure = failed->reason;
          std::cerr << "File transfer failed: " << failed->reason << "\n";
        }
      }
      closeWhenDone();
    }
  };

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
  {
    std::lock_guard lock(totalLock);
    if (total && total->seconds > 0) {
      char head[96];
      std::snprintf(head, sizeof head, "summary: %lld frames in %.2f s after the first second: ",
                    static_cast<long long>(total->decodedFrames), total->seconds);
      std::cout << head << total->line() << std::endl;
    }
  }
  const std::string extras = session->lastReceived().describe();
  if (!extras.empty()) std::cerr << extras;
  if (!error) {  // a session that failed has said why already
    std::lock_guard lock(progress.lock);
    if (progress.fileFailure) {
      status = 1;
    } else if (!options.sendFile.empty() && !progress.fileSent) {
      std::cerr << "orvel-client: the session ended before " << options.sendFile << " was sent\n";
      status = 1;
    } else if (options.fetchHostFile && !progress.fileReceived) {
      std::cerr << "orvel-client: the session ended before the host's file arrived\n";
      status = 1;
    }
    if (!config.inputScript.empty() && !progress.scriptPlayed) {
      std::cerr << "orvel-client: the session ended before the input script finished\n";
      status = 1;
    }
  }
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
