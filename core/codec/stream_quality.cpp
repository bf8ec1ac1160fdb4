#include "core/codec/stream_quality.hpp"

#include "core/protocol/string_enum.hpp"

namespace orvel {

namespace {

constexpr StringEnum<StreamQuality, 2> kQualities{{"sharp", "responsive"}};

}  // namespace

std::string_view streamQualityText(StreamQuality quality) {
  return kQualities.text(quality);
}

std::optional<StreamQuality> parseStreamQuality(std::string_view text) {
  return kQualities.parse(text);
}

}  // namespace orvel
