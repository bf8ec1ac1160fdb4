#pragma once
// One file proposed for transfer: its transfer id, a single-component name and its size.
// Plain value.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/runtime/json_codec.hpp"

namespace orvel {

struct FileOffer {
  static constexpr std::int64_t maximumSize = 268'435'456;  // 256 MiB, inclusive
  static constexpr std::size_t maximumNameBytes = 180;      // UTF-8 bytes

  Uuid id;
  std::string name;
  std::int64_t size = 0;

  // A name safe to store as one file: valid UTF-8, not empty, at most 180 bytes, not starting
  // with ".", free of control and format characters and of "/", ":" and "\"; and a size from 0
  // to 256 MiB.
  bool isValid() const;

  Json toJson() const;
  static FileOffer fromJson(const Json& j);
  friend bool operator==(const FileOffer&, const FileOffer&) = default;
};

}  // namespace orvel
