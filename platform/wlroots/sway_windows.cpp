#include "platform/wlroots/sway_windows.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace orvel {

namespace {

std::optional<sway_tree::View> viewIn(SwayIpc& ipc, WindowId window) {
  const auto tree = ipc.getTree();
  if (const Json* json = std::get_if<Json>(&tree)) return sway_tree::find(*json, window);
  return std::nullopt;
}

std::string targetOf(WindowId window) {
  return "[con_id=" + std::to_string(window) + "] ";
}

}  // namespace

SwayWindows::SwayWindows(std::unique_ptr<SwayIpc> callers, std::unique_ptr<SwayIpc> mover)
    : callers_(std::move(callers)), mover_(std::move(mover)) {}

SwayWindows::~SwayWindows() {
  // A move under way finishes (bounded by the IPC timeout); waiting ones are dropped.
  moves_.stop();
}

std::vector<ApplicationWindow> SwayWindows::list() {
  const auto tree = callers_->getTree();
  const Json* json = std::get_if<Json>(&tree);
  if (!json) return {};
  std::vector<ApplicationWindow> windows;
  for (auto& view : sway_tree::views(*json)) windows.push_back(std::move(view.window));
  return windows;
}

std::optional<Rect> SwayWindows::frame(WindowId window) {
  if (auto view = viewIn(*callers_, window)) return view->window.frame;
  return std::nullopt;
}

bool SwayWindows::setFrame(WindowId window, const Rect& wanted, Settled settled) {
  const auto view = viewIn(*callers_, window);
  if (!view || !view->floating) return false;
  return moves_.post([this, window, wanted, settled = std::move(settled)] {
    const auto rest = place(window, wanted);
    if (settled) settled(rest);
  });
}

std::optional<Rect> SwayWindows::place(WindowId window, const Rect& wanted) {
  // The size first: sway resizes a floating window about its centre, and then moves its outer
  // corner (title bar included) to the place asked for.
  const long width = std::max(1L, std::lround(wanted.size.width));
  const long height = std::max(1L, std::lround(wanted.size.height));
  const std::string command = targetOf(window) + "resize set width " + std::to_string(width) +
                              " px height " + std::to_string(height) + " px, move position " +
                              std::to_string(std::lround(wanted.minX())) + " px " +
                              std::to_string(std::lround(wanted.minY())) + " px";
  std::optional<sway_tree::View> view;
  // A second try, for a window whose answer to an earlier resize (being made floating, say)
  // arrived after this one and took its place.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // A refusal (the window was tiled meanwhile, or has gone) shows in the frame read back.
    mover_->run(command);
    view = settledView(window);
    if (!view || DesktopGeometry::isNear(view->window.frame, wanted, 1)) break;
  }
  if (!view) return std::nullopt;
  return view->window.frame;
}

std::optional<sway_tree::View> SwayWindows::settledView(WindowId window) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(settleMilliseconds);
  for (;;) {
    auto view = viewIn(*mover_, window);
    if (!view || view->drawn || std::chrono::steady_clock::now() >= deadline) return view;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool SwayWindows::raise(WindowId window) {
  if (!viewIn(*callers_, window)) return false;
  return moves_.post([this, window] { mover_->run(targetOf(window) + "focus"); });
}

}  // namespace orvel
