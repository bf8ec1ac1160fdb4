#pragma once
// The application windows in sway's window tree (a get_tree reply), front to back: the focused
// window first, then each container's children in the focus order sway keeps for it; windows
// in the scratchpad come last, minimised. A window is a container with a process, an app_id or
// X11 window properties; its frame is its rectangle in the output layout with the title bar
// above it. The tree comes from another process: anything malformed is skipped, never trusted.
// Pure functions; thread-safe.
#include <optional>
#include <vector>

#include "core/runtime/json_codec.hpp"
#include "platform/windows.hpp"

namespace orvel::sway_tree {

struct View {
  ApplicationWindow window;
  bool floating = false;  // only floating windows can be placed
  bool focused = false;
  // The client has drawn the size sway last asked of it; until then sway shows the frame it
  // asked for, and a late answer to an earlier request may still change it.
  bool drawn = true;
};

std::vector<View> views(const Json& tree);
std::optional<View> find(const Json& tree, WindowId id);

}  // namespace orvel::sway_tree
