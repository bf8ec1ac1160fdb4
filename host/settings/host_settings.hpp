#pragma once
// Where the host's choices come from: the stored switches' keys, the launch options read once
// at start-up, and the one-line permission summary. Plain functions and values.
#include <span>
#include <string>
#include <string_view>

#include "platform/permissions.hpp"

namespace orvel {

namespace settingsKey {
inline constexpr std::string_view unattended = "orvel.allowSavedPairingWithoutApproval";
inline constexpr std::string_view useVirtualDesktop = "orvel.useVirtualDesktop";
inline constexpr std::string_view monitorMirrorRecovery = "orvel.monitorMirrorRecovery";
}  // namespace settingsKey

struct LaunchOptions {
  static constexpr std::string_view interactiveNetworkOption = "--interactive-network";
  static constexpr std::string_view unpacedDatagramsOption = "--unpaced-datagrams";

  bool interactiveNetwork = false;  // the listener asks for the interactive-video service class
  bool unpacedDatagrams = false;    // datagram video skips packet pacing

  // Other arguments are left to the application.
  static LaunchOptions parse(std::span<const std::string> arguments);
};

// "Screen capture: granted · Remote input: not granted", as this computer's user reads it.
// Never prompts.
std::string permissionSummary(Permissions& permissions);

}  // namespace orvel
