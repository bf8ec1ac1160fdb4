#pragma once
// Test helper: a private GNOME or KDE desktop for the desktop portal: a session bus of its own,
// mutter headless or kwin on a virtual framebuffer with one monitor drawn in software, PipeWire
// and WirePlumber; the portal starts itself on the first call, its half chosen by
// XDG_CURRENT_DESKTOP. The portal serves only callers of its bus's user whose /proc it can
// read, so under root the whole test process becomes the unprivileged user scripts/setup makes
// (for good: a test binary that uses this holds only such tests). The runtime folder is fresh
// (mode 0700) and removed at the end; every process started here, and every service the bus
// started, is stopped by PID, found by that folder in its environment.
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.hpp"
#include "tests/support/runtime_processes.hpp"

namespace orvel::testing {

class PortalDesktop {
 public:
  static constexpr const char* testUser = "orvel-test";
  enum class Kind { gnome, kde };

  explicit PortalDesktop(Kind kind = Kind::gnome, int width = 1280, int height = 720)
      : kind_(kind) {
    const auto began = std::chrono::steady_clock::now();
    becomeDesktopUser();
    std::string pattern = (std::filesystem::temp_directory_path() / "orvel-gnome-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    runtimeDir_ = pattern;
    try {
      start(width, height);
    } catch (...) {
      stop();
      throw;
    }
    startup_ = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - began);
  }
  ~PortalDesktop() { stop(); }
  PortalDesktop(const PortalDesktop&) = delete;
  PortalDesktop& operator=(const PortalDesktop&) = delete;

  const std::filesystem::path& runtimeDir() const { return runtimeDir_; }
  const std::string& busAddress() const { return busAddress_; }
  std::chrono::milliseconds startup() const { return startup_; }
  // For clients the test starts: the bus, WAYLAND_DISPLAY and XDG_RUNTIME_DIR.
  std::map<std::string, std::string> environment() const {
    return {{"DBUS_SESSION_BUS_ADDRESS", busAddress_},
            {"XDG_RUNTIME_DIR", runtimeDir_.string()},
            {"WAYLAND_DISPLAY", "wayland-0"},
            {"XDG_CURRENT_DESKTOP", kind_ == Kind::kde ? "KDE" : "GNOME"},
            {"QT_QPA_PLATFORM", "wayland"},
            {"HOME", runtimeDir_.string()},
            {"DISPLAY", ""}};
  }
  std::string log(const std::string& name) const {
    std::ifstream in(runtimeDir_ / (name + ".log"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  static void becomeDesktopUser() {
    if (::geteuid() != 0) return;
    const passwd* user = ::getpwnam(testUser);
    if (!user)
      throw std::runtime_error(std::string("no user ") + testUser + " (scripts/setup makes it)");
    if (::initgroups(testUser, user->pw_gid) != 0 ||
        ::setresgid(user->pw_gid, user->pw_gid, user->pw_gid) != 0 ||
        ::setresuid(user->pw_uid, user->pw_uid, user->pw_uid) != 0)
      throw std::runtime_error(std::string("cannot become ") + testUser);
    // The portal reads this process's /proc entry, and LeakSanitizer traces its threads.
    ::prctl(PR_SET_DUMPABLE, 1);
  }

  // program's output goes to NAME.log in the runtime folder.
  std::unique_ptr<ChildProcess> launch(const std::string& name,
                                       const std::vector<std::string>& command) {
    std::vector<std::string> arguments = {"-c", "exec \"$@\" >\"$0\" 2>&1",
                                          (runtimeDir_ / (name + ".log")).string()};
    arguments.insert(arguments.end(), command.begin(), command.end());
    auto child = std::make_unique<ChildProcess>("sh", arguments, environment());
    if (!child->started()) throw std::runtime_error("cannot start " + name);
    return child;
  }

  void waitFor(const std::string& socket, const ChildProcess& owner, const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(runtimeDir_ / socket)) {
      if (std::chrono::steady_clock::now() > deadline || ::kill(owner.pid(), 0) != 0)
        throw std::runtime_error(name + " did not come up: " + log(name));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  void start(int width, int height) {
    const std::string busSocket = (runtimeDir_ / "bus").string();
    children_.push_back(std::make_unique<ChildProcess>(
        "dbus-daemon",
        std::vector<std::string>{"--session", "--nofork", "--nopidfile", "--print-address=1",
                                 "--address=unix:path=" + busSocket},
        std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", runtimeDir_.string()}}));
    if (!children_.back()->waitForLine("unix:", std::chrono::seconds(10)))
      throw std::runtime_error("dbus-daemon did not start: " + children_.back()->output());
    busAddress_ = "unix:path=" + busSocket;
    const std::string compositor = kind_ == Kind::kde ? "kwin" : "mutter";
    if (kind_ == Kind::kde) {
      // The installed binary carries a file capability that this sandbox refuses to run.
      const auto copy = runtimeDir_ / "kwin_wayland";
      std::filesystem::copy_file("/usr/bin/kwin_wayland", copy);
      children_.push_back(launch(
          compositor,
          {copy.string(), "--virtual", "--no-lockscreen", "--no-global-shortcuts", "--width",
           std::to_string(width), "--height", std::to_string(height), "--socket", "wayland-0"}));
    } else {
      children_.push_back(
          launch(compositor, {"mutter", "--headless", "--virtual-monitor",
                              std::to_string(width) + "x" + std::to_string(height), "--wayland",
                              "--no-x11", "--wayland-display=wayland-0"}));
    }
    waitFor("wayland-0", *children_.back(), compositor);
    // Services the bus starts (the portal and its GNOME half) find the desktop through these.
    ChildProcess update(
        "dbus-update-activation-environment",
        {"XDG_RUNTIME_DIR", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "HOME", "QT_QPA_PLATFORM"},
        environment());
    if (update.waitForExit(std::chrono::seconds(10)) != 0)
      throw std::runtime_error("dbus-update-activation-environment failed: " + update.output());
    children_.push_back(launch("pipewire", {"pipewire"}));
    waitFor("pipewire-0", *children_.back(), "pipewire");
    children_.push_back(launch("wireplumber", {"wireplumber"}));
  }

  void stop() {
    if (runtimeDir_.empty()) return;
    // In reverse order: the bus goes last, so nothing is started again meanwhile.
    while (!children_.empty()) {
      children_.back()->signal(SIGTERM);
      children_.back()->waitForExit(std::chrono::seconds(3));
      children_.pop_back();  // killed when it did not end
    }
    for (const pid_t pid : processesOfRuntimeDir(runtimeDir_)) ::kill(pid, SIGKILL);
    // The document portal leaves a FUSE mount.
    ChildProcess unmount("fusermount", {"-u", "-q", (runtimeDir_ / "doc").string()});
    unmount.waitForExit(std::chrono::seconds(5));
    std::error_code ignored;
    std::filesystem::remove_all(runtimeDir_, ignored);
    runtimeDir_.clear();
  }

  const Kind kind_;
  std::filesystem::path runtimeDir_;
  std::string busAddress_;
  std::vector<std::unique_ptr<ChildProcess>> children_;
  std::chrono::milliseconds startup_{0};
};

}  // namespace orvel::testing
