// orvel-host: shares this desktop (X11 or a wlroots compositor) with one paired client. The session
// controller runs on the main thread: on Qt's event loop behind the window and tray item, or on an
// Asio loop in the terminal (--headless); the network, capture and encoder run on a small thread
// pool.
#include <unistd.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <asio/read_until.hpp>
#include <asio/signal_set.hpp>
#include <asio/streambuf.hpp>
#include <csignal>
#include <fstream>
#include <iostream>
#include <iterator>

#include "apps/host/apply_host_options.hpp"
#include "apps/host/autostart.hpp"
#include "apps/host/desktop_backend.hpp"
#include "apps/host/host_options.hpp"
#include "apps/host/host_shutdown.hpp"
#include "apps/host/pairing_qr.hpp"
#include "apps/host/terminal_host.hpp"
#include "apps/window/run_host_window.hpp"
#include "core/protocol/bind_address.hpp"
#include "core/runtime/asio_executor.hpp"
#include "core/runtime/io_thread_pool.hpp"
#include "core/runtime/stream_allocator.hpp"
#include "core/security/credential_store.hpp"
#include "core/security/pairing_secret.hpp"
#include "host/session/production_dependencies.hpp"

namespace orvel {
namespace {

const char* noDisplayAdvice =
    "orvel-host shares a desktop and needs one to run on. Start it inside your desktop session "
    "(DISPLAY or WAYLAND_DISPLAY set), name an X server with --x-display, or run `bash "
    "scripts/run-host`, which starts a private desktop (Xvfb) when there is none.";

int pair() {
  try {
    auto secret = CredentialStore::load(CredentialStore::hostAccount);
    if (!secret || secret->size() != PairingSecret::length) {
      secret = PairingSecret::generate();
      CredentialStore::save(*secret, CredentialStore::hostAccount);
    }
    const auto text = PairingSecret::text(*secret);
    std::cout << text << std::endl;
    // Only for a person at a terminal: a script that saves the secret gets the one line.
    if (::isatty(STDOUT_FILENO) == 1) {
      if (const auto code = terminalQr(text); !code.empty())
        std::cout << "\nScan it with the client instead of typing it:\n" << code << std::flush;
    }
    return 0;
  } catch (const OrvelError& error) {
    std::cerr << "orvel-host: " << error.what() << std::endl;
    return 1;
  }
}

// Imports the Base64 secret in path; the reason on failure.
std::optional<std::string> importSecret(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return "Cannot read the secret file " + path;
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  try {
    CredentialStore::save(PairingSecret::parse(text), CredentialStore::hostAccount);
  } catch (const OrvelError& error) {
    return path + ": " + error.what();
  }
  return std::nullopt;
}

// Reads lines from standard input when it is a terminal or a pipe; a file or /dev/null (as
// under systemd) gives no commands, and the end of input ends only the reading.
class CommandReader {
 public:
  CommandReader(asio::io_context& context, std::function<void(std::string)> onLine)
      : input_(context), onLine_(std::move(onLine)) {
    asio::error_code error;
    input_.assign(::dup(STDIN_FILENO), error);
    if (!error) readNext();
  }
  void stop() {
    asio::error_code ignored;
    input_.close(ignored);
  }

 private:
  void readNext() {
    asio::async_read_until(input_, buffer_, '\n', [this](asio::error_code error, std::size_t) {
      if (error) return;
      std::istream in(&buffer_);
      std::string text;
      std::getline(in, text);
      onLine_(text);
      readNext();
    });
  }

  asio::posix::stream_descriptor input_;
  asio::streambuf buffer_;
  std::function<void(std::string)> onLine_;
};

int runTerminal(const HostOptions& options, const Platform& platform) {
  IoThreadPool pool(2);
  asio::io_context context;
  auto work = asio::make_work_guard(context);
  auto main = AsioExecutor::create(context, "main");
  auto model = HostModel::create(productionDependencies(platform, pool, main, options.launch));
  TerminalHost terminal(model, std::cout, ::isatty(STDOUT_FILENO) == 1);
  model->onChange = [&terminal] { terminal.render(); };
  applyHostOptions(*model, options);

  std::unique_ptr<CommandReader> reader;
  asio::signal_set signals(context, SIGINT, SIGTERM);
  auto shutdown = HostShutdown::create(model, main, SystemClock::shared());
  shutdown->whenDone([&] {
    signals.cancel();
    if (reader) reader->stop();
    work.reset();
    context.stop();
  });
  signals.async_wait([&](asio::error_code error, int) {
    if (!error) shutdown->begin();
  });
  reader = std::make_unique<CommandReader>(context, [&](std::string line) {
    if (terminal.command(line) == TerminalHost::Outcome::quit) shutdown->begin();
  });

  asio::post(context, [&] {
    terminal.render();
    model->startHost();
  });
  context.run();
  model->onChange = nullptr;
  model.reset();
  return 0;
}

int run(const HostOptions& options, int& argc, char** argv) {
  if (options.bind && !BindAddress::isAllowed(*options.bind, options.allowLocalNetwork)) {
    std::cerr << "orvel-host: cannot listen on " << *options.bind << ": "
              << OrvelError::invalidAddress().what() << std::endl;
    return 2;
  }
  if (options.secretFile) {
    if (auto problem = importSecret(*options.secretFile)) {
      std::cerr << "orvel-host: " << *problem << std::endl;
      return 2;
    }
  }
  const auto choice = chooseBackend(options.backend, options.xDisplay);
  auto made = makeDesktopPlatform(choice, options.xDisplay);
  if (auto* error = std::get_if<std::string>(&made)) {
    std::cerr << "orvel-host: " << *error << "\n" << noDisplayAdvice << std::endl;
    return 1;
  }
  const auto platform = std::get<Platform>(std::move(made));
  platform.log->info(platform.description);
  for (const auto& absent : platform.absent) platform.log->info(absent);
  if (options.headless) return runTerminal(options, platform);
  return runHostWindow(options, platform, argc, argv);
}

}  // namespace
}  // namespace orvel

int main(int argc, char** argv) {
  orvel::keepFrameBuffersMapped();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  auto parsed = orvel::parseHostOptions(arguments);
  if (auto* exit = std::get_if<orvel::HostCommandLineExit>(&parsed)) {
    (exit->status == 0 ? std::cout : std::cerr) << exit->text << std::endl;
    return exit->status;
  }
  const auto& options = std::get<orvel::HostOptions>(parsed);
  if (options.pair) return orvel::pair();
  if (options.autostart) {
    if (const auto problem = orvel::setAutostart(*options.autostart)) {
      std::cerr << "orvel-host: " << *problem << std::endl;
      return 1;
    }
    std::cout << (*options.autostart ? "The ORVEL Host window opens at every login ("
                                     : "The ORVEL Host window no longer opens at login (")
              << orvel::autostartEntry().string() << ")." << std::endl;
    return 0;
  }
  return orvel::run(options, argc, argv);
}
