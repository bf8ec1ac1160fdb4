#include "apps/host/desktop_backend.hpp"

#include <cstdlib>

#include "platform/portal/portal_platform.hpp"
#include "platform/wlroots/wlroots_platform.hpp"
#include "platform/x11/x11_platform.hpp"

namespace orvel {

namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const auto& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

}  // namespace

std::string backendName(DesktopBackend backend) {
  switch (backend) {
    case DesktopBackend::x11:
      return "x11";
    case DesktopBackend::wlroots:
      return "wlroots";
    case DesktopBackend::portal:
      return "portal";
  }
  return "x11";
}

std::optional<DesktopBackend> parseBackend(const std::string& name) {
  for (auto backend : {DesktopBackend::x11, DesktopBackend::wlroots, DesktopBackend::portal})
    if (backendName(backend) == name) return backend;
  return std::nullopt;
}

SessionEnvironment SessionEnvironment::current() {
  return {variable("WAYLAND_DISPLAY"), variable("XDG_SESSION_TYPE"), variable("DISPLAY"),
          variable("XDG_CURRENT_DESKTOP")};
}

BackendChoice chooseBackend(const std::optional<std::string>& requested,
                            const std::optional<std::string>& xDisplay,
                            const SessionEnvironment& environment, const WlrootsProbe& probe) {
  if (requested) {
    if (auto backend = parseBackend(*requested)) return {*backend, "asked for with --backend"};
  }
  if (xDisplay) return {DesktopBackend::x11, "--x-display names an X server"};
  const bool wayland = !environment.waylandDisplay.empty() || environment.sessionType == "wayland";
  if (!wayland) {
    return {DesktopBackend::x11, environment.display.empty()
                                     ? "no Wayland session"
                                     : "an X session (DISPLAY=" + environment.display + ")"};
  }
  const std::string session =
      environment.waylandDisplay.empty()
          ? "a Wayland session (XDG_SESSION_TYPE=wayland)"
          : "a Wayland session (WAYLAND_DISPLAY=" + environment.waylandDisplay + ")";
  const auto shortcomings = probe();
  if (const auto* error = std::get_if<std::string>(&shortcomings))
    return {DesktopBackend::portal, session + " whose compositor cannot be reached: " + *error};
  const auto& missing = std::get<std::vector<std::string>>(shortcomings);
  if (missing.empty())
    return {DesktopBackend::wlroots, session + " whose compositor offers the wlroots protocols"};
  return {DesktopBackend::portal,
          session + " whose compositor lacks " + joined(missing) + " (not a wlroots desktop)"};
}

BackendChoice chooseBackend(const std::optional<std::string>& requested,
                            const std::optional<std::string>& xDisplay) {
  return chooseBackend(requested, xDisplay, SessionEnvironment::current(),
                       [] { return wlrootsShortcomings(std::nullopt); });
}

std::variant<Platform, std::string> makeDesktopPlatform(
    const BackendChoice& choice, const std::optional<std::string>& xDisplay) {
  std::variant<Platform, std::string> made;
  std::string served;
  switch (choice.backend) {
    case DesktopBackend::x11:
      made = makeX11Platform(xDisplay);
      served = "X11";
      break;
    case DesktopBackend::wlroots:
      made = makeWlrootsPlatform(std::nullopt);
      served = "wlroots protocols";
      break;
    case DesktopBackend::portal:
      made = makePortalPlatform();
      served =
          "desktop portals (the desktop asks to share the screen and allow remote "
          "interaction when a session starts)";
      break;
  }
  if (auto* error = std::get_if<std::string>(&made)) {
    auto text = "Chose " + backendName(choice.backend) + ": " + choice.reason + ". " + *error;
    if (choice.backend == DesktopBackend::portal)
      text +=
          ". The portal backend needs xdg-desktop-portal with its GNOME or KDE half in this "
          "session; log in to an X session (\"on Xorg\"), or run with --backend x11 to share "
          "only the X applications running in XWayland.";
    return text;
  }
  auto& platform = std::get<Platform>(made);
  platform.description = "Desktop: " + served + ", " + choice.reason;
  return made;
}

}  // namespace orvel
