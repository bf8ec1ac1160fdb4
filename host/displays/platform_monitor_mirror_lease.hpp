#pragma once
// Makes the shared display mirror the virtual display, checks that the platform really did it
// and that the windows followed, and keeps a recovery record in the settings store from before
// the change until a successful restore, so that the next run can undo it after a crash.
// Threading: main executor only, no locks.
#include <memory>
#include <string>

#include "host/session/collaborators.hpp"
#include "platform/displays.hpp"
#include "platform/settings_store.hpp"

namespace orvel {

class PlatformMonitorMirrorLease final : public MonitorMirrorLease {
 public:
  static constexpr const char* recoveryKey = "orvel.monitorMirrorRecovery";

  // Applies and removes a record left under key by an earlier run.
  PlatformMonitorMirrorLease(std::shared_ptr<Displays> displays,
                             std::shared_ptr<SettingsStore> settings,
                             std::string key = recoveryKey);

  bool apply(DisplayId display, DisplayId master) override;
  std::string lastResult() const override { return lastResult_; }
  void restore() override;

 private:
  bool fail(std::string result);

  const std::shared_ptr<Displays> displays_;
  const std::shared_ptr<SettingsStore> settings_;
  const std::string key_;
  std::string lastResult_ = "Not attempted";
};

}  // namespace orvel
