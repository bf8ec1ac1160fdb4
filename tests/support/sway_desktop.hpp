#pragma once
// Test helper: a private sway on a headless output of its own, drawn in software, ready for
// Wayland clients and swaymsg when the constructor returns. sway refuses to run as root, so a
// test running as root starts it as the unprivileged user scripts/setup makes (root can still
// connect to its sockets). Its runtime folder is fresh (mode 0700, owned by the user that runs
// sway) and removed at the end; sway and every process it started (swaybg, anything run with
// exec) are stopped by PID, found by that folder in their environment.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.hpp"
#include "tests/support/runtime_processes.hpp"

extern char** environ;

namespace orvel::testing {

class SwayDesktop {
 public:
  static constexpr const char* testUser = "orvel-test";

  // The one output, HEADLESS-1, is width x height with a plain background; extraConfig is
  // appended to the configuration.
  explicit SwayDesktop(int width = 1280, int height = 720,
                       const std::string& background = "#336699",
                       const std::string& extraConfig = "") {
    const auto began = std::chrono::steady_clock::now();
    std::string pattern = (std::filesystem::temp_directory_path() / "orvel-sway-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    runtimeDir_ = pattern;
    if (::geteuid() == 0) {
      const passwd* user = ::getpwnam(testUser);
      if (!user) {
        std::filesystem::remove_all(runtimeDir_);
        throw std::runtime_error(std::string("no user ") + testUser + " (scripts/setup makes it)");
      }
      if (::chown(runtimeDir_.c_str(), user->pw_uid, user->pw_gid) != 0) {
        std::filesystem::remove_all(runtimeDir_);
        throw std::runtime_error("cannot hand the runtime folder to " + std::string(testUser));
      }
    }
    const auto config = runtimeDir_ / "config";
    {
      std::ofstream out(config);
      out << "xwayland disable\n"
          << "output HEADLESS-1 mode " << width << "x" << height << " bg " << background
          << " solid_color\n"
          << "default_border none\ndefault_floating_border none\n"
          << extraConfig << "\n";
    }
    ::chmod(config.c_str(), 0644);

    std::vector<std::string> args = asDesktopUser({"sway", "-c", config.string()});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables = {
        "PATH=" + std::string(::getenv("PATH") ? ::getenv("PATH") : "/usr/bin:/bin"),
        "HOME=" + runtimeDir_.string(),
        "XDG_RUNTIME_DIR=" + runtimeDir_.string(),
        "WLR_BACKENDS=headless",
        "WLR_LIBINPUT_NO_DEVICES=1",
        "WLR_RENDERER=pixman"};
    std::vector<char*> envp;
    for (auto& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const auto log = (runtimeDir_ / "sway.log").string();
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int spawned = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      pid_ = -1;
      std::filesystem::remove_all(runtimeDir_);
      throw std::runtime_error("cannot start sway");
    }
    if (!waitUntilReady()) {
      const std::string output = swayLog();
      stop();
      throw std::runtime_error("sway did not come up: " + output);
    }
    startup_ = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - began);
  }
  ~SwayDesktop() { stop(); }
  SwayDesktop(const SwayDesktop&) = delete;
  SwayDesktop& operator=(const SwayDesktop&) = delete;

  const std::filesystem::path& runtimeDir() const { return runtimeDir_; }
  // The socket's name in the runtime folder (what WAYLAND_DISPLAY holds).
  const std::string& waylandDisplay() const { return waylandDisplay_; }
  std::string socketPath() const { return (runtimeDir_ / waylandDisplay_).string(); }
  // For clients the test starts: WAYLAND_DISPLAY, XDG_RUNTIME_DIR and SWAYSOCK.
  std::map<std::string, std::string> environment() const {
    return {{"WAYLAND_DISPLAY", waylandDisplay_},
            {"XDG_RUNTIME_DIR", runtimeDir_.string()},
            {"SWAYSOCK", swaySocket_}};
  }
  // command (program first) run as the user that runs sway: prefixed with setpriv under root.
  static std::vector<std::string> asDesktopUser(std::vector<std::string> command) {
    const passwd* user = ::geteuid() == 0 ? ::getpwnam(testUser) : nullptr;
    if (!user) return command;
    std::vector<std::string> launcher = {"setpriv", "--reuid=" + std::to_string(user->pw_uid),
                                         "--regid=" + std::to_string(user->pw_gid),
                                         "--init-groups"};
    launcher.insert(launcher.end(), command.begin(), command.end());
    return launcher;
  }

  // From the start to the answer of sway's first IPC request.
  std::chrono::milliseconds startup() const { return startup_; }

  // Runs swaymsg with these arguments; its output, or nothing when it failed.
  std::optional<std::string> message(const std::vector<std::string>& arguments) const {
    ChildProcess swaymsg("swaymsg", arguments, environment());
    auto output = swaymsg.readAll(std::chrono::seconds(10));
    if (!output || swaymsg.waitForExit(std::chrono::seconds(10)) != 0) return std::nullopt;
    return output;
  }

  // Ends sway at once, the way a crash would; its folder stays until the object goes.
  void kill() {
    if (!alive()) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  std::string swayLog() const {
    std::ifstream in(runtimeDir_ / "sway.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  bool alive() {
    int status = 0;
    if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;
    return pid_ > 0;
  }

  bool waitUntilReady() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline && alive()) {
      std::error_code ignored;
      for (const auto& entry : std::filesystem::directory_iterator(runtimeDir_, ignored)) {
        const auto name = entry.path().filename().string();
        if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos)
          waylandDisplay_ = name;
        if (name.rfind("sway-ipc.", 0) == 0) swaySocket_ = entry.path().string();
      }
      // The IPC answers once sway's event loop runs, by when the output exists.
      if (!waylandDisplay_.empty() && !swaySocket_.empty() && message({"-t", "get_version"}))
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  void stop() {
    if (runtimeDir_.empty()) return;
    if (alive()) {
      ::kill(pid_, SIGTERM);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (alive() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (alive()) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
      }
    }
    for (const pid_t pid : processesOfRuntimeDir(runtimeDir_)) ::kill(pid, SIGKILL);
    std::error_code ignored;
    std::filesystem::remove_all(runtimeDir_, ignored);
    runtimeDir_.clear();
  }

  pid_t pid_ = -1;
  std::filesystem::path runtimeDir_;
  std::string waylandDisplay_;
  std::string swaySocket_;
  std::chrono::milliseconds startup_{0};
};

}  // namespace orvel::testing
