#pragma once
// A cursor image and position, for clients that draw the pointer themselves.
#include "core/runtime/json_codec.hpp"

namespace orvel {

struct CursorInfo {
  Bytes png;
  double width = 0;
  double height = 0;
  double hotX = 0;
  double hotY = 0;
  double x = 0;
  double y = 0;

  bool isValid() const;

  Json toJson() const;
  static CursorInfo fromJson(const Json& j);
  friend bool operator==(const CursorInfo&, const CursorInfo&) = default;
};

}  // namespace orvel
