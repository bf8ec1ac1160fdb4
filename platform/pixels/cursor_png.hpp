#pragma once
// A cursor image as X hands it out (premultiplied ARGB, one pixel per long) encoded as an 8-bit
// straight-alpha RGBA PNG. Stateless.
#include <span>

#include "core/runtime/bytes.hpp"

namespace orvel {

// Empty when the size does not match the pixels or libpng fails.
Bytes cursorPng(std::span<const unsigned long> premultipliedArgb, int width, int height);

}  // namespace orvel
