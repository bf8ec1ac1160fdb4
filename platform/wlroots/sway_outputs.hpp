#pragma once
// sway's outputs through its IPC: the list get_outputs answers, and mode changes read back,
// since sway answers success to an "output" command whose mode it did not take.
// Thread-safe: SwayIpc serialises the requests.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/wlroots/sway_ipc.hpp"

namespace orvel {

struct SwayOutput {
  std::string name;
  bool active = false;
  int x = 0;  // its place in the layout, in logical points
  int y = 0;
  int logicalWidth = 0;
  int logicalHeight = 0;
  int width = 0;  // the current mode in pixels
  int height = 0;
  int refreshMilliHertz = 0;
  friend bool operator==(const SwayOutput&, const SwayOutput&) = default;
};

namespace sway_outputs {
// A get_outputs reply; entries without a name are skipped, odd fields read as 0.
std::vector<SwayOutput> parse(const Json& reply);
// "WxH@R.RRRHz", the refresh left out when 0.
std::string modeText(int width, int height, int refreshMilliHertz);
}  // namespace sway_outputs

class SwayOutputs {
 public:
  explicit SwayOutputs(std::shared_ptr<SwayIpc> ipc);

  SwayIpc::Result<std::vector<SwayOutput>> list();
  // Sets output's mode and reads it back; custom asks for any size rather than one the output
  // lists. Nothing when the output shows that mode afterwards, else the reason.
  std::optional<std::string> setMode(const std::string& output, int width, int height,
                                     int refreshMilliHertz, bool custom);

 private:
  const std::shared_ptr<SwayIpc> ipc_;
};

}  // namespace orvel
