#include "platform/portal/portal_displays.hpp"

namespace orvel {

namespace {

// The status the Linux backends give for what the desktop cannot do.
constexpr std::int32_t unsupported = 1004;
// The portal says nothing of the refresh rate: the common one.
constexpr int assumedRate = 60;

}  // namespace

PortalDisplays::PortalDisplays(DisplayId display, SharedSize size)
    : display_(display), size_(std::move(size)) {}

std::optional<Rect> PortalDisplays::bounds(DisplayId display) {
  const auto size = pixelSize(display);
  if (!size) return std::nullopt;
  return Rect{{0, 0}, {static_cast<double>(size->width), static_cast<double>(size->height)}};
}

std::optional<PixelSize> PortalDisplays::pixelSize(DisplayId display) {
  if (display != display_) return std::nullopt;
  return size_();
}

std::optional<DisplayMode> PortalDisplays::currentMode(DisplayId display) {
  const auto size = pixelSize(display);
  if (!size) return std::nullopt;
  return DisplayMode{size->width, size->height, size->width, size->height, true, 1, assumedRate};
}

std::vector<DisplayMode> PortalDisplays::allModes(DisplayId display) {
  if (auto mode = currentMode(display)) return {*mode};
  return {};
}

std::int32_t PortalDisplays::setMode(DisplayId display, std::int32_t) {
  return display == display_ ? unsupported : illegalArgument;
}

std::unique_ptr<DisplayConfiguration> PortalDisplays::beginConfiguration(std::int32_t& status) {
  status = unsupported;
  return nullptr;
}

int PortalDisplays::maximumFramesPerSecond(DisplayId display) {
  return display == display_ ? assumedRate : 0;
}

std::string PortalDisplays::name(DisplayId display) {
  return display == display_ ? "shared monitor" : "";
}

}  // namespace orvel
