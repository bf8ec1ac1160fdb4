#pragma once
// Permissions where the desktop's own protocols grant them to every client (an X server, a
// wlroots compositor): screen recording when the capture can read the screen, accessibility when
// synthetic input is offered. Nothing to prompt for. Thread-safe (the capture guards itself).
#include <memory>

#include "platform/permissions.hpp"
#include "platform/screen_capture.hpp"

namespace orvel {

class ProtocolPermissions final : public Permissions {
 public:
  ProtocolPermissions(std::shared_ptr<ScreenCapture> capture, bool input)
      : capture_(std::move(capture)), input_(input) {}

  bool screenRecording() override { return capture_->preflightAccess(); }
  bool requestScreenRecording() override { return capture_->requestAccess(); }
  bool accessibility(bool /*prompt*/) override { return input_; }

 private:
  const std::shared_ptr<ScreenCapture> capture_;
  const bool input_;
};

}  // namespace orvel
