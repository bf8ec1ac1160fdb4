#pragma once
// Test helper: a private Xvfb on a free display number (the server picks it through
// -displayfd), ready to accept clients when the constructor returns, stopped by its PID.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/runtime/file_descriptor.hpp"

namespace orvel::testing {

class Xvfb {
 public:
  // screen: WIDTHxHEIGHTxDEPTH of screen 0. Kept large so that modes can grow. launcher: a
  // command that execs the server (such as unshare), keeping its PID.
  explicit Xvfb(const std::string& screen = "4096x3072x24",
                std::vector<std::string> launcher = {}) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    FileDescriptor readEnd(fds[0]);
    FileDescriptor writeEnd(fds[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 onto 3 clears close-on-exec there, so only the server's end survives exec.
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = std::move(launcher);
    args.insert(args.end(), {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-noreset",
                             "-nolisten", "tcp"});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int spawned = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    writeEnd.close();
    if (spawned != 0) throw std::runtime_error("cannot start Xvfb");
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (number.empty() || number.back() != '\n') {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{readEnd.get(), POLLIN, 0};
      char c = 0;
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0 ||
          ::read(readEnd.get(), &c, 1) != 1) {
        stop();
        throw std::runtime_error("Xvfb did not report its display");
      }
      number.push_back(c);
    }
    number.pop_back();
    name_ = ":" + number;
  }
  ~Xvfb() { stop(); }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  const std::string& name() const { return name_; }

  // Ends the server at once, the way a crash would.
  void kill() { stop(SIGKILL); }

 private:
  void stop(int signal = SIGTERM) {
    if (pid_ <= 0) return;
    ::kill(pid_, signal);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace orvel::testing
