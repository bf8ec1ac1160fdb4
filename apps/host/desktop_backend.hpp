#pragma once
// Which backend reaches this desktop: the one asked for with --backend, else X11 for an X
// session and a Wayland backend for a Wayland session (where DISPLAY still names XWayland,
// whose empty root window would be shared otherwise). On Wayland the compositor's protocols
// decide between wlroots and the portals. The choice keeps its reason for the log and status.
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/platform.hpp"

namespace orvel {

enum class DesktopBackend { x11, wlroots, portal };

std::string backendName(DesktopBackend backend);
std::optional<DesktopBackend> parseBackend(const std::string& name);

// The variables that say what session this is; empty when unset.
struct SessionEnvironment {
  std::string waylandDisplay;  // WAYLAND_DISPLAY
  std::string sessionType;     // XDG_SESSION_TYPE
  std::string display;         // DISPLAY
  std::string currentDesktop;  // XDG_CURRENT_DESKTOP

  static SessionEnvironment current();
};

struct BackendChoice {
  DesktopBackend backend = DesktopBackend::x11;
  std::string reason;
};

// What the Wayland compositor lacks of the wlroots protocols, or why it cannot be reached.
using WlrootsProbe = std::function<std::variant<std::vector<std::string>, std::string>()>;

BackendChoice chooseBackend(const std::optional<std::string>& requested,
                            const std::optional<std::string>& xDisplay,
                            const SessionEnvironment& environment, const WlrootsProbe& probe);

// The same for this process's session, probing the compositor it names.
BackendChoice chooseBackend(const std::optional<std::string>& requested,
                            const std::optional<std::string>& xDisplay);

// The platform for the choice, its description filled in; the reason it cannot be made.
std::variant<Platform, std::string> makeDesktopPlatform(const BackendChoice& choice,
                                                        const std::optional<std::string>& xDisplay);

}  // namespace orvel
