#pragma once
// The platform bundle on a desktop reached through the desktop portals (GNOME, KDE): the picture
// and the keyboard and pointer through one remote-desktop session, whose dialog comes when the
// first capture starts (not when the host starts); its restore token is kept in the host's
// settings. One display, the monitor the user shares; what the portals do not offer is an
// absent facility, listed in the bundle.
#include <string>
#include <variant>

#include "platform/platform.hpp"

namespace orvel {

// busAddress: the bus the portal is on; the session bus when empty.
std::variant<Platform, std::string> makePortalPlatform(const std::string& busAddress = {});

}  // namespace orvel
