#pragma once
// Purely virtual displays of an exact pixel size, made for one session and removed again.
// Contract: create and the lease's operations are called on one thread at a time; a lease
// removes its display on invalidate or destruction, and a backend removes displays left by a
// process that ended without doing so the next time it is made.
#include <memory>
#include <string>
#include <variant>

#include "platform/geometry.hpp"

namespace orvel {

class VirtualDisplayLease {
 public:
  virtual ~VirtualDisplayLease() = default;
  // 0 once invalidated.
  virtual DisplayId displayID() const = 0;
  virtual void invalidate() = 0;
};

class VirtualDisplays {
 public:
  static constexpr int minimumWidth = 320;
  static constexpr int maximumWidth = 3840;
  static constexpr int minimumHeight = 240;
  static constexpr int maximumHeight = 2160;
  static constexpr const char* invalidSizeText = "Invalid bounded virtual display size";
  static constexpr const char* unavailableText =
      "Private virtual-display classes are unavailable on this macOS";
  static constexpr const char* refusedText = "macOS refused the virtual display";

  // Both within bounds, inclusive, and even.
  static constexpr bool validSize(int width, int height) {
    return width >= minimumWidth && width <= maximumWidth && height >= minimumHeight &&
           height <= maximumHeight && width % 2 == 0 && height % 2 == 0;
  }

  virtual ~VirtualDisplays() = default;
  // A new display of exactly width × height pixels, or the reason it cannot be made:
  // invalidSizeText, unavailableText or refusedText.
  virtual std::variant<std::unique_ptr<VirtualDisplayLease>, std::string> create(int width,
                                                                                 int height) = 0;
};

}  // namespace orvel
