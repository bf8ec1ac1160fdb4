#include "platform/wlroots/wayland_connection.hpp"

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace orvel {

namespace {

// wl_output version 4 adds the output's name.
constexpr std::uint32_t outputVersion = 4;
// Version 2 brings copy_with_damage, version 3 the buffer_done event.
constexpr std::uint32_t screencopyMinimum = 2;
constexpr std::uint32_t screencopyNewest = 3;
// Version 2 ties a pointer to one output.
constexpr std::uint32_t virtualPointerNewest = 2;
// Version 2 adds names, version 3 ends each description with wl_output's done.
constexpr std::uint32_t xdgOutputNewest = 3;

}  // namespace

struct WaylandConnection::Listeners {
  static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t version) {
    auto* self = static_cast<WaylandConnection*>(data);
    if (std::strcmp(interface, wl_shm_interface.name) == 0 && !self->shm_) {
      self->shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0 &&
               !self->screencopy_ && version >= screencopyMinimum) {
      self->screencopyVersion_ = std::min(version, screencopyNewest);
      self->screencopy_ = static_cast<zwlr_screencopy_manager_v1*>(wl_registry_bind(
          registry, name, &zwlr_screencopy_manager_v1_interface, self->screencopyVersion_));
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->seat_) {
      self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0 &&
               !self->virtualPointer_) {
      self->virtualPointerVersion_ = std::min(version, virtualPointerNewest);
      self->virtualPointer_ = static_cast<zwlr_virtual_pointer_manager_v1*>(
          wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface,
                           self->virtualPointerVersion_));
    } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0 &&
               !self->virtualKeyboard_) {
      self->virtualKeyboard_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
          wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 &&
               !self->xdgOutputs_) {
      self->xdgOutputs_ = static_cast<zxdg_output_manager_v1*>(wl_registry_bind(
          registry, name, &zxdg_output_manager_v1_interface, std::min(version, xdgOutputNewest)));
      for (auto& output : self->outputs_) self->describeInLayout(*output);
    } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
      auto output = std::make_unique<WaylandOutput>();
      output->id = name;
      output->output = static_cast<wl_output*>(
          wl_registry_bind(registry, name, &wl_output_interface, std::min(version, outputVersion)));
      // Before version 2 there is no done event: the first mode completes the description.
      if (version < 2) output->done = true;
      wl_output_add_listener(output->output, &outputListener, output.get());
      self->describeInLayout(*output);
      self->outputs_.push_back(std::move(output));
    }
  }

  static void globalRemove(void* data, wl_registry*, std::uint32_t name) {
    auto* self = static_cast<WaylandConnection*>(data);
    auto& outputs = self->outputs_;
    const auto found = std::find_if(outputs.begin(), outputs.end(),
                                    [&](const auto& output) { return output->id == name; });
    if (found == outputs.end()) return;
    if ((*found)->xdgOutput) zxdg_output_v1_destroy((*found)->xdgOutput);
    if (wl_output_get_version((*found)->output) >= 3) {
      wl_output_release((*found)->output);
    } else {
      wl_output_destroy((*found)->output);
    }
    outputs.erase(found);
  }

  static void geometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                       std::int32_t, const char*, const char*, std::int32_t) {}
  static void mode(void* data, wl_output*, std::uint32_t flags, std::int32_t width,
                   std::int32_t height, std::int32_t refresh) {
    auto* output = static_cast<WaylandOutput*>(data);
    const bool current = flags & WL_OUTPUT_MODE_CURRENT;
    WaylandOutputMode mode{width, height, refresh, current};
    auto& modes = output->modes;
    // A new description repeats the modes: keep one entry each, the current one marked.
    if (current)
      for (auto& known : modes) known.current = false;
    const auto same = std::find_if(modes.begin(), modes.end(), [&](const WaylandOutputMode& m) {
      return m.width == width && m.height == height && m.refreshMilliHertz == refresh;
    });
    if (same == modes.end()) {
      modes.push_back(mode);
    } else {
      same->current = same->current || current;
    }
    if (!current) return;
    output->width = width;
    output->height = height;
    output->refreshMilliHertz = refresh;
  }
  static void done(void* data, wl_output*) {
    auto* output = static_cast<WaylandOutput*>(data);
    output->done = true;
    if (output->logicalWidth == 0 || output->logicalHeight == 0) {
      output->logicalWidth = output->width;
      output->logicalHeight = output->height;
    }
  }
  static void scale(void*, wl_output*, std::int32_t) {}
  static void name(void* data, wl_output*, const char* text) {
    static_cast<WaylandOutput*>(data)->name = text;
  }
  static void description(void*, wl_output*, const char*) {}

  static void logicalPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
    auto* output = static_cast<WaylandOutput*>(data);
    output->x = x;
    output->y = y;
  }
  static void logicalSize(void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
    auto* output = static_cast<WaylandOutput*>(data);
    output->logicalWidth = width;
    output->logicalHeight = height;
  }
  static void xdgDone(void*, zxdg_output_v1*) {}
  static void xdgName(void*, zxdg_output_v1*, const char*) {}
  static void xdgDescription(void*, zxdg_output_v1*, const char*) {}

  static constexpr wl_registry_listener registryListener{global, globalRemove};
  static constexpr wl_output_listener outputListener{geometry, mode, done,
                                                     scale,    name, description};
  static constexpr zxdg_output_v1_listener xdgOutputListener{logicalPosition, logicalSize, xdgDone,
                                                             xdgName, xdgDescription};
};

std::variant<std::unique_ptr<WaylandConnection>, std::string> WaylandConnection::open(
    const std::optional<std::string>& socket) {
  wl_display* display = wl_display_connect(socket ? socket->c_str() : nullptr);
  if (!display) {
    return "Cannot connect to the Wayland compositor at " +
           (socket ? *socket : std::string("WAYLAND_DISPLAY")) + " (" +
           std::generic_category().message(errno) + ")";
  }
  std::unique_ptr<WaylandConnection> connection(new WaylandConnection(display));
  connection->registry_ = wl_display_get_registry(display);
  wl_registry_add_listener(connection->registry_, &Listeners::registryListener, connection.get());
  // The first round trip announces the globals, the second the outputs' modes and places.
  if (!connection->roundtrip() || !connection->roundtrip()) return connection->lostText();
  return connection;
}

WaylandConnection::WaylandConnection(wl_display* display) : display_(display) {}

void WaylandConnection::describeInLayout(WaylandOutput& output) {
  if (!xdgOutputs_ || output.xdgOutput) return;
  output.xdgOutput = zxdg_output_manager_v1_get_xdg_output(xdgOutputs_, output.output);
  zxdg_output_v1_add_listener(output.xdgOutput, &Listeners::xdgOutputListener, &output);
}

WaylandConnection::~WaylandConnection() {
  for (auto& output : outputs_) {
    if (output->xdgOutput) zxdg_output_v1_destroy(output->xdgOutput);
    if (wl_output_get_version(output->output) >= 3) {
      wl_output_release(output->output);
    } else {
      wl_output_destroy(output->output);
    }
  }
  if (screencopy_) zwlr_screencopy_manager_v1_destroy(screencopy_);
  if (virtualPointer_) zwlr_virtual_pointer_manager_v1_destroy(virtualPointer_);
  if (virtualKeyboard_) zwp_virtual_keyboard_manager_v1_destroy(virtualKeyboard_);
  if (xdgOutputs_) zxdg_output_manager_v1_destroy(xdgOutputs_);
  if (seat_) wl_seat_destroy(seat_);
  if (shm_) wl_shm_destroy(shm_);
  if (registry_) wl_registry_destroy(registry_);
  wl_display_disconnect(display_);
}

std::vector<const WaylandOutput*> WaylandConnection::outputs() const {
  std::vector<const WaylandOutput*> described;
  for (const auto& output : outputs_)
    if (output->done && output->width > 0 && output->height > 0) described.push_back(output.get());
  return described;
}

const WaylandOutput* WaylandConnection::output(std::uint32_t id) const {
  for (const auto* output : outputs())
    if (output->id == id) return output;
  return nullptr;
}

bool WaylandConnection::roundtrip() {
  return wl_display_roundtrip(display_) >= 0;
}

bool WaylandConnection::dispatch(int wakeFd, int timeoutMs) {
  while (wl_display_prepare_read(display_) != 0) {
    if (wl_display_dispatch_pending(display_) < 0) return false;
  }
  // A full socket buffer leaves the rest queued for the next pass.
  if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
    wl_display_cancel_read(display_);
    return false;
  }
  pollfd fds[2] = {{wl_display_get_fd(display_), POLLIN, 0}, {wakeFd, POLLIN, 0}};
  const int ready = ::poll(fds, wakeFd >= 0 ? 2 : 1, timeoutMs);
  if (ready > 0 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP))) {
    if (wl_display_read_events(display_) < 0) return false;
  } else {
    wl_display_cancel_read(display_);
  }
  return wl_display_dispatch_pending(display_) >= 0;
}

std::string WaylandConnection::lostText() const {
  const int error = wl_display_get_error(display_);
  return "The connection to the Wayland compositor was lost" +
         (error ? " (" + std::generic_category().message(error) + ")" : std::string());
}

}  // namespace orvel
