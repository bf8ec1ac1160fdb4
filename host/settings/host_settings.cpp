#include "host/settings/host_settings.hpp"

#include <algorithm>

namespace orvel {

LaunchOptions LaunchOptions::parse(std::span<const std::string> arguments) {
  auto has = [&](std::string_view option) {
    return std::find(arguments.begin(), arguments.end(), option) != arguments.end();
  };
  LaunchOptions options;
  options.interactiveNetwork = has(interactiveNetworkOption);
  options.unpacedDatagrams = has(unpacedDatagramsOption);
  return options;
}

std::string permissionSummary(Permissions& permissions) {
  auto state = [](bool granted) { return granted ? "granted" : "not granted"; };
  return std::string("Screen capture: ") + state(permissions.screenRecording()) +
         " \u00B7 Remote input: " + state(permissions.accessibility(false));
}

}  // namespace orvel
