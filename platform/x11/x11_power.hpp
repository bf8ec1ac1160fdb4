#pragma once
// Keeps the X screen awake: while any activity is held the screensaver is suspended and DPMS
// is off; the DPMS setting found before the first activity comes back after the last one.
// Missing extensions are skipped. Thread-safe: one mutex guards the connection and the count.
#include <memory>
#include <mutex>

#include "platform/power.hpp"

namespace orvel {

class X11Connection;

class X11Power final : public Power, public std::enable_shared_from_this<X11Power> {
 public:
  explicit X11Power(std::unique_ptr<X11Connection> connection);
  ~X11Power() override;

  std::unique_ptr<PowerActivity> beginActivity(const std::string& reason) override;
  int activeCount();
  void end();

 private:
  std::mutex mutex_;
  const std::unique_ptr<X11Connection> connection_;
  int active_ = 0;
  bool dpmsWasEnabled_ = false;
};

}  // namespace orvel
