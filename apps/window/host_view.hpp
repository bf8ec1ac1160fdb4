#pragma once
// The window's content: a grouped form bound to the model, top to bottom the header,
// "Connection", "Permissions — controlled by the X server", and the sections that come and go.
// It keeps no state of its own beyond what it last showed, so render() touches only the widgets
// whose field changed. GUI thread only.
#include <QWidget>
#include <memory>
#include <optional>

#include "apps/window/connection_section.hpp"
#include "apps/window/host_header.hpp"
#include "apps/window/permissions_section.hpp"
#include "apps/window/session_sections.hpp"

namespace orvel {

class HostView final : public QWidget {
 public:
  HostView(std::shared_ptr<HostModel> model, PermissionsSection::Reveal reveal, QWidget* parent);
  void render(const HostState& now);

 private:
  HostHeader* header_;
  ConnectionSection* connection_;
  PermissionsSection* permissions_;
  PairingSection* pairing_;
  RequestSection* request_;
  EncoderSection* encoder_;
  std::optional<HostState> shown_;
};

}  // namespace orvel
