#pragma once
// The client's session request, sent as hello and again as displayProfile.
#include <cstdint>
#include <optional>
#include <string>

#include "core/runtime/json_codec.hpp"

namespace orvel {

struct SessionHello {
  std::int64_t version = 1;
  std::string name;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t fps = 0;
  std::optional<bool> localPointer;
  std::optional<bool> fillMonitor;
  std::optional<bool> mediaDatagrams;
  std::optional<bool> mirrorMain;
  std::optional<bool> fileTransfer;

  SessionHello() = default;
  // name is cut to its first 100 characters.
  SessionHello(std::string name, std::int64_t width, std::int64_t height, std::int64_t fps,
               bool mirrorMain);

  bool isValid() const;
  // An absent mirrorMain counts as true.
  bool mirrorsMain() const { return mirrorMain.value_or(true); }

  Json toJson() const;
  static SessionHello fromJson(const Json& j);
  friend bool operator==(const SessionHello&, const SessionHello&) = default;
};

}  // namespace orvel
