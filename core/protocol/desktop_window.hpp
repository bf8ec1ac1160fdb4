#pragma once
// One entry of the window list the host sends.
#include <string>

#include "core/runtime/json_codec.hpp"

namespace orvel {

struct DesktopWindow {
  Uuid id;
  std::string application;
  std::string title;

  DesktopWindow() = default;
  // application is cut to 100 characters and title to 160; decoding does not cut.
  DesktopWindow(Uuid id, std::string_view application, std::string_view title);

  Json toJson() const;
  static DesktopWindow fromJson(const Json& j);
  friend bool operator==(const DesktopWindow&, const DesktopWindow&) = default;
};

}  // namespace orvel
