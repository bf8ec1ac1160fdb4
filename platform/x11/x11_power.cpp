#include "platform/x11/x11_power.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

#include "platform/x11/x11_connection.hpp"

namespace orvel {

namespace {

class X11PowerActivity final : public PowerActivity {
 public:
  explicit X11PowerActivity(std::shared_ptr<X11Power> power) : power_(std::move(power)) {}
  ~X11PowerActivity() override { power_->end(); }

 private:
  const std::shared_ptr<X11Power> power_;
};

}  // namespace

X11Power::X11Power(std::unique_ptr<X11Connection> connection)
    : connection_(std::move(connection)) {}

X11Power::~X11Power() = default;

std::unique_ptr<PowerActivity> X11Power::beginActivity(const std::string& /*reason*/) {
  {
    std::lock_guard lock(mutex_);
    if (active_++ == 0 && !connection_->lost()) {
      Display* x = connection_->display();
      X11ErrorTrap trap;
      const auto& ext = connection_->extensions();
      if (ext.screenSaver) XScreenSaverSuspend(x, True);
      if (ext.dpms) {
        CARD16 level = 0;
        BOOL enabled = False;
        dpmsWasEnabled_ = DPMSInfo(x, &level, &enabled) && enabled;
        if (dpmsWasEnabled_) DPMSDisable(x);
        // A screen already blanked comes back on.
        DPMSForceLevel(x, DPMSModeOn);
      }
      trap.sync(x);
    }
  }
  return std::make_unique<X11PowerActivity>(shared_from_this());
}

void X11Power::end() {
  std::lock_guard lock(mutex_);
  if (--active_ != 0 || connection_->lost()) return;
  Display* x = connection_->display();
  X11ErrorTrap trap;
  const auto& ext = connection_->extensions();
  if (ext.screenSaver) XScreenSaverSuspend(x, False);
  if (ext.dpms && dpmsWasEnabled_) DPMSEnable(x);
  trap.sync(x);
}

int X11Power::activeCount() {
  std::lock_guard lock(mutex_);
  return active_;
}

}  // namespace orvel
