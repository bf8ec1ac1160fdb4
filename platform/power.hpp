#pragma once
// Keeps the desktop awake and its screens on while an activity is held. Thread-safe.
#include <memory>
#include <string>

namespace orvel {

class PowerActivity {
 public:
  virtual ~PowerActivity() = default;  // ends the activity
};

class Power {
 public:
  virtual ~Power() = default;
  // Screens stay on and the screensaver stays off until the returned activity is dropped.
  virtual std::unique_ptr<PowerActivity> beginActivity(const std::string& reason) = 0;
};

}  // namespace orvel
