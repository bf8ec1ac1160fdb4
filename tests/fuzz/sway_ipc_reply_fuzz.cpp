// Arbitrary bytes as a reply from sway's IPC socket: the header says how much payload follows,
// the payload is parsed, and what parses is read as a run_command reply and as a window tree.
// Nothing may crash, and every window found must carry an id that sway sent.
#include <cstdlib>

#include "platform/wlroots/sway_ipc_codec.hpp"
#include "platform/wlroots/sway_tree.hpp"

using namespace orvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < sway_ipc::headerSize) return 0;
  const ByteView input(data, size);
  const auto length =
      sway_ipc::replyLength(input.first(sway_ipc::headerSize), sway_ipc::MessageType::getTree);
  if (!std::holds_alternative<std::uint32_t>(length)) return 0;
  const ByteView rest = input.subspan(sway_ipc::headerSize);
  const auto parsed = sway_ipc::parsePayload(
      rest.first(std::min<std::size_t>(rest.size(), std::get<std::uint32_t>(length))));
  const Json* reply = std::get_if<Json>(&parsed);
  if (!reply) return 0;
  sway_ipc::commandResults(*reply);
  const auto views = sway_tree::views(*reply);
  for (const auto& view : views) {
    if (!sway_tree::find(*reply, view.window.id)) std::abort();
  }
  return 0;
}
