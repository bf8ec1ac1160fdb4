#pragma once
// What the host shows: the controller's observable fields, copied whole to whoever renders
// them. Plain value.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.hpp"

namespace orvel {

// One entry of the display list.
struct DisplayOption {
  DisplayId id = 0;
  std::string name;
  friend bool operator==(const DisplayOption&, const DisplayOption&) = default;
};

struct HostState {
  static constexpr const char* initialStatus = "Stopped — no listener or capture active";
  static constexpr const char* filesOffText =
      "Files are off. Enable only for a trusted paired device.";

  std::string bindAddress = "127.0.0.1";
  std::string lastError;
  std::string permissionSummary;
  // Which backend serves the desktop and why, then what it lacks, one line each.
  std::string desktopSummary;
  std::string status = initialStatus;
  std::string pairingCode;  // the secret in Base64 while the host runs
  bool running = false;
  std::optional<std::string> pendingName;
  bool active = false;
  bool unattended = false;
  bool clipboardEnabled = false;
  bool fileTransferEnabled = false;
  std::string fileTransferStatus = filesOffText;
  std::optional<std::filesystem::path> receivedFile;
  bool allowInput = false;
  std::int64_t frames = 0;
  std::int64_t drops = 0;
  double encodeMS = 0;
  std::vector<DisplayOption> displays;
  DisplayId selectedDisplay = 0;
  std::string displayStatus;
  bool matchMonitor = true;
  bool useVirtualDisplay = false;
  bool preferLowLatencyEncoder = true;
  bool allowLocalNetwork = false;

  friend bool operator==(const HostState&, const HostState&) = default;
};

}  // namespace orvel
