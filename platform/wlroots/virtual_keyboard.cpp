#include "platform/wlroots/virtual_keyboard.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/runtime/file_descriptor.hpp"
#include "platform/wlroots/wayland_connection.hpp"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace orvel {

namespace {

// xkb key codes are evdev codes plus 8.
constexpr std::uint32_t xkbOffset = 8;

// The keymap text in a sealed memory file, as wl_keyboard hands keymaps out.
FileDescriptor keymapFile(const char* text, std::size_t size) {
  FileDescriptor file(::memfd_create("orvel-keymap", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!file) return {};
  std::size_t written = 0;
  while (written < size) {
    const ssize_t n = ::write(file.get(), text + written, size - written);
    if (n <= 0) return {};
    written += static_cast<std::size_t>(n);
  }
  ::fcntl(file.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
  return file;
}

}  // namespace

std::uint32_t inputEventTime() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::variant<std::unique_ptr<VirtualKeyboard>, std::string> VirtualKeyboard::create(
    WaylandConnection& connection) {
  if (!connection.virtualKeyboard() || !connection.seat())
    return std::string("The compositor offers no virtual keyboard");
  std::unique_ptr<VirtualKeyboard> made(new VirtualKeyboard);
  made->context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (!made->context_) return std::string("Cannot start libxkbcommon");
  const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
  made->keymap_ = xkb_keymap_new_from_names(made->context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!made->keymap_) return std::string("Cannot make a US keymap (xkeyboard-config missing?)");
  made->state_ = xkb_state_new(made->keymap_);
  char* text = xkb_keymap_get_as_string(made->keymap_, XKB_KEYMAP_FORMAT_TEXT_V1);
  if (!made->state_ || !text) {
    std::free(text);
    return std::string("Cannot write the keymap");
  }
  // The terminating zero counts, as wl_keyboard's keymap size does.
  const FileDescriptor file = keymapFile(text, std::strlen(text) + 1);
  const auto size = static_cast<std::uint32_t>(std::strlen(text) + 1);
  std::free(text);
  if (!file) return std::string("Cannot store the keymap");

  made->keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(
      connection.virtualKeyboard(), connection.seat());
  // libwayland sends a duplicate of the descriptor: ours closes when file goes.
  zwp_virtual_keyboard_v1_keymap(made->keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, file.get(),
                                 size);
  if (!connection.roundtrip()) return connection.lostText();
  return made;
}

VirtualKeyboard::~VirtualKeyboard() {
  if (keyboard_) zwp_virtual_keyboard_v1_destroy(keyboard_);
  if (state_) xkb_state_unref(state_);
  if (keymap_) xkb_keymap_unref(keymap_);
  if (context_) xkb_context_unref(context_);
}

void VirtualKeyboard::key(std::uint32_t evdevCode, bool down) {
  if (isDown(evdevCode) == down) return;
  if (down) {
    down_.insert(evdevCode);
  } else {
    down_.erase(evdevCode);
  }
  zwp_virtual_keyboard_v1_key(
      keyboard_, inputEventTime(), evdevCode,
      down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
  xkb_state_update_key(state_, evdevCode + xkbOffset, down ? XKB_KEY_DOWN : XKB_KEY_UP);
  sendModifiers();
}

void VirtualKeyboard::releaseAll() {
  const std::vector<std::uint32_t> keys(down_.begin(), down_.end());
  for (const auto code : keys) key(code, false);
}

void VirtualKeyboard::sendModifiers() {
  const auto depressed = xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED);
  const auto latched = xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED);
  const auto locked = xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED);
  const auto group = xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE);
  if (depressed == depressed_ && latched == latched_ && locked == locked_ && group == group_)
    return;
  depressed_ = depressed;
  latched_ = latched;
  locked_ = locked;
  group_ = group;
  zwp_virtual_keyboard_v1_modifiers(keyboard_, depressed, latched, locked, group);
}

}  // namespace orvel
