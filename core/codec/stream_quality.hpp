#pragma once
// The client's stated preference between picture quality and latency. It sets no encoder
// property: nothing in the host depends on it yet.
#include <array>
#include <optional>
#include <string_view>

namespace orvel {

enum class StreamQuality { sharp, responsive };

inline constexpr std::array<StreamQuality, 2> allStreamQualities{StreamQuality::sharp,
                                                                 StreamQuality::responsive};

std::string_view streamQualityText(StreamQuality quality);
std::optional<StreamQuality> parseStreamQuality(std::string_view text);

}  // namespace orvel
