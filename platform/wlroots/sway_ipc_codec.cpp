#include "platform/wlroots/sway_ipc_codec.hpp"

#include <algorithm>
#include <cstring>

#include "core/runtime/graphemes.hpp"

namespace orvel::sway_ipc {

namespace {

constexpr std::string_view magic = "i3-ipc";

void appendWord(Bytes& out, std::uint32_t value) {
  std::uint8_t word[sizeof value];
  std::memcpy(word, &value, sizeof value);
  out.insert(out.end(), std::begin(word), std::end(word));
}

std::uint32_t wordAt(ByteView bytes, std::size_t offset) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

}  // namespace

Bytes encodeMessage(MessageType type, std::string_view payload) {
  Bytes out(magic.begin(), magic.end());
  out.reserve(headerSize + payload.size());
  appendWord(out, static_cast<std::uint32_t>(payload.size()));
  appendWord(out, static_cast<std::uint32_t>(type));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Result<std::uint32_t> replyLength(ByteView header, MessageType expected) {
  if (header.size() != headerSize) return std::string("sway sent a short reply header");
  if (!std::equal(magic.begin(), magic.end(), header.begin()))
    return std::string("sway's reply does not start with \"i3-ipc\"");
  const std::uint32_t length = wordAt(header, magic.size());
  const std::uint32_t type = wordAt(header, magic.size() + 4);
  if (type != static_cast<std::uint32_t>(expected))
    return "sway answered with message type " + std::to_string(type) + " instead of " +
           std::to_string(static_cast<std::uint32_t>(expected));
  if (length > maximumPayload)
    return "sway's reply of " + std::to_string(length) + " bytes is too large";
  return length;
}

Result<Json> parsePayload(ByteView payload) {
  const std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
  try {
    if (isValidUtf8(text)) return json::parse(payload);
    return json::parse(bytesOf(repairedUtf8(text)));
  } catch (const JsonError& e) {
    return std::string("sway's reply is not JSON: ") + e.what();
  }
}

Result<std::vector<CommandResult>> commandResults(const Json& reply) {
  if (!reply.is_array()) return std::string("sway's command reply is not a list");
  std::vector<CommandResult> results;
  results.reserve(reply.size());
  for (const Json& item : reply) {
    if (!item.is_object()) return std::string("sway's command reply holds a non-object");
    const auto success = item.find("success");
    if (success == item.end() || !success->is_boolean())
      return std::string("sway's command reply has no success flag");
    CommandResult result;
    result.success = success->get<bool>();
    if (const auto error = item.find("error"); error != item.end() && error->is_string())
      result.error = error->get<std::string>();
    if (!result.success && result.error.empty()) result.error = "the command failed";
    results.push_back(std::move(result));
  }
  return results;
}

}  // namespace orvel::sway_ipc
