#pragma once
// Permissions on an X server: screen recording when the root window can be read, accessibility
// when XTEST is present. Nothing to prompt for. Thread-safe (the capture side guards itself).
#include <memory>

#include "platform/permissions.hpp"
#include "platform/screen_capture.hpp"

namespace orvel {

class X11Permissions final : public Permissions {
 public:
  X11Permissions(std::shared_ptr<ScreenCapture> capture, bool xtest)
      : capture_(std::move(capture)), xtest_(xtest) {}

  bool screenRecording() override { return capture_->preflightAccess(); }
  bool requestScreenRecording() override { return capture_->requestAccess(); }
  bool accessibility(bool /*prompt*/) override { return xtest_; }

 private:
  const std::shared_ptr<ScreenCapture> capture_;
  const bool xtest_;
};

}  // namespace orvel
