#include "platform/wlroots/sway_outputs.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace orvel {

namespace sway_outputs {

namespace {

int integer(const Json& object, const char* key) {
  if (!object.is_object()) return 0;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number_integer()) return 0;
  const auto value = found->get<std::int64_t>();
  return value < -(1 << 30) || value > (1 << 30) ? 0 : static_cast<int>(value);
}

}  // namespace

std::vector<SwayOutput> parse(const Json& reply) {
  std::vector<SwayOutput> outputs;
  if (!reply.is_array()) return outputs;
  for (const auto& entry : reply) {
    if (!entry.is_object()) continue;
    const auto name = entry.find("name");
    if (name == entry.end() || !name->is_string()) continue;
    SwayOutput output;
    output.name = name->get<std::string>();
    const auto active = entry.find("active");
    output.active = active != entry.end() && active->is_boolean() && active->get<bool>();
    const auto rect = entry.find("rect");
    if (rect != entry.end()) {
      output.x = integer(*rect, "x");
      output.y = integer(*rect, "y");
      output.logicalWidth = integer(*rect, "width");
      output.logicalHeight = integer(*rect, "height");
    }
    const auto mode = entry.find("current_mode");
    if (mode != entry.end()) {
      output.width = integer(*mode, "width");
      output.height = integer(*mode, "height");
      output.refreshMilliHertz = integer(*mode, "refresh");
    }
    outputs.push_back(std::move(output));
  }
  return outputs;
}

std::string modeText(int width, int height, int refreshMilliHertz) {
  std::string text = std::to_string(width) + "x" + std::to_string(height);
  if (refreshMilliHertz <= 0) return text;
  char rate[32];
  std::snprintf(rate, sizeof rate, "@%d.%03dHz", refreshMilliHertz / 1000,
                refreshMilliHertz % 1000);
  return text + rate;
}

}  // namespace sway_outputs

SwayOutputs::SwayOutputs(std::shared_ptr<SwayIpc> ipc) : ipc_(std::move(ipc)) {}

SwayIpc::Result<std::vector<SwayOutput>> SwayOutputs::list() {
  auto reply = ipc_->getOutputs();
  if (auto* error = std::get_if<std::string>(&reply)) return std::move(*error);
  return sway_outputs::parse(std::get<Json>(reply));
}

std::optional<std::string> SwayOutputs::setMode(const std::string& output, int width, int height,
                                                int refreshMilliHertz, bool custom) {
  const std::string mode = sway_outputs::modeText(width, height, refreshMilliHertz);
  if (auto error = ipc_->run("output " + SwayIpc::quoted(output) + " mode " +
                             (custom ? "--custom " : "") + mode))
    return error;
  auto outputs = list();
  if (auto* error = std::get_if<std::string>(&outputs)) return std::move(*error);
  const auto& all = std::get<std::vector<SwayOutput>>(outputs);
  const auto found =
      std::find_if(all.begin(), all.end(), [&](const SwayOutput& o) { return o.name == output; });
  if (found == all.end()) return "sway has no output " + output;
  // sway rounds the rate it is given to whole millihertz, as the output announces it.
  const bool taken =
      found->active && found->width == width && found->height == height &&
      (refreshMilliHertz <= 0 || std::abs(found->refreshMilliHertz - refreshMilliHertz) <= 1);
  if (!taken) return "sway did not take the mode " + mode + " on " + output;
  return std::nullopt;
}

}  // namespace orvel
