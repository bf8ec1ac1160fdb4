#include "host/diagnostics/host_diagnostics.hpp"

#include "core/runtime/atomic_file.hpp"

namespace orvel {

DisplayId HostDiagnostics::captureDisplayOf(std::optional<DisplayId> pipelineDisplay,
                                            std::optional<DisplayId> virtualDisplay,
                                            DisplayId selectedDisplay) {
  if (pipelineDisplay && *pipelineDisplay != 0) return *pipelineDisplay;
  if (virtualDisplay) return *virtualDisplay;
  return selectedDisplay;
}

Json HostDiagnostics::toJson() const {
  Json metricsObject = Json::object();
  if (metrics) {
    try {
      // Through text and back, so the document holds plain JSON whatever the snapshot holds.
      metricsObject = Json::parse(metrics->toJson().dump());
    } catch (const std::exception&) {
      metricsObject = Json::object();
    }
  }
  return Json{
      {"status", status},
      {"lastError", lastError},
      {"selectedDisplay", selectedDisplay},
      {"captureDisplay", captureDisplay},
      {"virtualDisplay", virtualDisplay},
      {"modeWidth", modeWidth},
      {"modeHeight", modeHeight},
      {"requestedWidth", hello ? hello->width : 0},
      {"requestedHeight", hello ? hello->height : 0},
      {"mirrorMain", hello ? hello->mirrorsMain() : true},
      {"datagramRequested", hello && hello->mediaDatagrams.value_or(false)},
      {"displayResult", displayResult},
      {"pacingTargetFPS", pacingTargetFPS},
      {"requestedFPS", hello ? hello->fps : 0},
      {"active", active},
      {"frames", frames},
      {"drops", drops},
      {"permissions", permissions},
      {"networkServiceClass", interactiveNetwork ? "interactiveVideo" : "bestEffort"},
      {"metrics", metricsObject},
  };
}

void writeHostDiagnostics(Folders& folders, const HostDiagnostics& diagnostics) {
  try {
    const auto base = folders.applicationData();
    if (base.empty()) return;
    const std::string text = diagnostics.toJson().dump(2) + "\n";
    (void)replaceFileAtomically(base / HostDiagnostics::folderName / HostDiagnostics::fileName,
                                text);
  } catch (const std::exception&) {
    // Diagnostics are best effort.
  }
}

}  // namespace orvel
