#pragma once
// Test helper: a private D-Bus session bus (dbus-daemon) on a fresh socket, for
// DBUS_SESSION_BUS_ADDRESS, so nothing reaches the user's bus or starts one by autolaunch.
// Ended by its PID when dropped.
#include <stdexcept>
#include <string>

#include "tests/support/child_process.hpp"

namespace orvel::testing {

class SessionBus {
 public:
  SessionBus()
      : daemon_("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1",
                                "--address=unix:tmpdir=/tmp"}) {
    if (!daemon_.waitForLine("unix:", std::chrono::seconds(10)))
      throw std::runtime_error("dbus-daemon did not start: " + daemon_.output());
    address_ = daemon_.output().substr(daemon_.output().find("unix:"));
    address_ = address_.substr(0, address_.find('\n'));
  }

  const std::string& address() const { return address_; }

 private:
  ChildProcess daemon_;
  std::string address_;
};

}  // namespace orvel::testing
