#pragma once
// One input event from the client.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/runtime/json_codec.hpp"

namespace orvel {

struct RemoteInput {
  enum class Action { move, down, up, scroll, keyDown, keyUp, releaseAll };

  Action action = Action::move;
  double x = 0;
  double y = 0;
  std::int64_t button = 0;
  std::uint16_t key = 0;
  std::uint64_t modifiers = 0;
  std::optional<std::uint8_t> probeToken;

  RemoteInput() = default;
  RemoteInput(Action a, double px, double py, std::int64_t b, std::uint16_t k, std::uint64_t m)
      : action(a), x(px), y(py), button(b), key(k), modifiers(m) {}

  bool isValid() const;

  Json toJson() const;
  static RemoteInput fromJson(const Json& j);
  friend bool operator==(const RemoteInput&, const RemoteInput&) = default;
};

std::string_view actionText(RemoteInput::Action action);

}  // namespace orvel
