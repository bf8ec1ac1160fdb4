#pragma once
// The diagnostics document "host-diagnostics.json": a snapshot of the host's state with live
// measurements, rewritten whole at every write. Plain value and functions.
#include <cstdint>
#include <optional>
#include <string>

#include "core/metrics/metrics_snapshot.hpp"
#include "core/protocol/session_hello.hpp"
#include "core/runtime/json_codec.hpp"
#include "platform/folders.hpp"
#include "platform/geometry.hpp"

namespace orvel {

struct HostDiagnostics {
  static constexpr const char* folderName = "ORVEL";
  static constexpr const char* fileName = "host-diagnostics.json";

  std::string status;
  std::string lastError;
  DisplayId selectedDisplay = 0;
  DisplayId captureDisplay = 0;  // see captureDisplayOf
  bool virtualDisplay = false;
  int modeWidth = 0;  // the capture display's current mode; 0 when unreadable
  int modeHeight = 0;
  std::optional<SessionHello> hello;
  std::string displayResult;
  int pacingTargetFPS = 0;  // 0 without a pipeline
  bool active = false;
  std::int64_t frames = 0;
  std::int64_t drops = 0;
  std::string permissions;
  bool interactiveNetwork = false;
  std::optional<MetricsSnapshot> metrics;  // an empty object when absent

  // The pipeline's display when there is one and it is not 0, else the virtual display's,
  // else the selected one.
  static DisplayId captureDisplayOf(std::optional<DisplayId> pipelineDisplay,
                                    std::optional<DisplayId> virtualDisplay,
                                    DisplayId selectedDisplay);

  // Exactly twenty keys; without a hello the requested sizes are 0 and "mirrorMain" is true.
  Json toJson() const;
};

// Writes the document pretty-printed with sorted keys, atomically, into the ORVEL folder of
// the application data folder. Diagnostics never affect a session: every failure is ignored.
void writeHostDiagnostics(Folders& folders, const HostDiagnostics& diagnostics);

}  // namespace orvel
