#pragma once
// The host's answer in accepted.
#include <cstdint>
#include <optional>
#include <string>

#include "core/protocol/media_offer.hpp"

namespace orvel {

struct SessionInfo {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::optional<std::int64_t> fps;
  std::optional<std::string> displayResult;
  std::optional<bool> localPointer;
  std::optional<MediaOffer> mediaOffer;
  std::optional<bool> fileTransfer;

  SessionInfo() = default;
  SessionInfo(std::int64_t w, std::int64_t h, std::optional<std::int64_t> f = std::nullopt)
      : width(w), height(h), fps(f) {}

  Json toJson() const;
  static SessionInfo fromJson(const Json& j);
  friend bool operator==(const SessionInfo&, const SessionInfo&) = default;
};

}  // namespace orvel
