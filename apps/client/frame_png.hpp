#pragma once
// Writes a decoded NV12 picture as an 8-bit RGB PNG (BT.709, video range, as the host encodes).
// Stateless; may run on any thread.
#include <string>

#include "core/codec/pixel_buffer.hpp"

namespace orvel {

// Throws std::runtime_error with the path and the reason when the file cannot be written.
void writeFramePng(const PixelBuffer& picture, const std::string& path);

}  // namespace orvel
