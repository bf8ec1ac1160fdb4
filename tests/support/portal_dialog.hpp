#pragma once
// Test helper: answers the desktop portal's dialogs on a private GNOME desktop by pressing keys
// through mutter's own remote-desktop keyboard (the product never answers its own dialog). A
// monitor of the bus sees the portal ask its GNOME half to start a session, which is when a
// dialog comes; the keys are pressed once it had time to show, and again now and then until
// this is dropped, in case it showed late.
// Not thread-safe: one owner; the keys are pressed on a thread of its own.
#include <gio/gio.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/mutter_keyboard.hpp"

namespace orvel::testing {

// Tab moves into the monitor list, which selects its row; Alt+S is the Share button's mnemonic.
// Neither harms the dialog when pressed again or before it shows.
inline const std::vector<std::vector<unsigned>> shareKeys = {{XKB_KEY_Tab},
                                                             {XKB_KEY_Alt_L, XKB_KEY_s}};
// The remote-desktop dialog: the monitor, then its "Allow remote interaction" switch turned on,
// then Share. Space toggles the switch, so these are pressed only once the dialog shows.
inline const std::vector<std::vector<unsigned>> shareWithInputKeys = {
    {XKB_KEY_Tab}, {XKB_KEY_Tab}, {XKB_KEY_space}, {XKB_KEY_Alt_L, XKB_KEY_s}};
inline const std::vector<std::vector<unsigned>> refuseKeys = {{XKB_KEY_Escape}};

class DialogAnswer {
 public:
  DialogAnswer(const std::string& busAddress, std::vector<std::vector<unsigned>> keys)
      : keyboard_(busAddress), monitor_(watchStarts(busAddress, starts_)), thread_([this, keys] {
          int answered = 0;
          auto next = std::chrono::steady_clock::now();
          while (!done_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const int seen = starts_;
            if (seen != answered) {
              answered = seen;
              next = std::chrono::steady_clock::now() + shows;
            }
            if (answered == 0 || std::chrono::steady_clock::now() < next) continue;
            for (const auto& chord : keys)
              if (!done_) keyboard_.press(chord);
            next = std::chrono::steady_clock::now() + again;
          }
        }) {}
  ~DialogAnswer() {
    done_ = true;
    thread_.join();
    g_dbus_connection_close_sync(monitor_, nullptr, nullptr);
    g_object_unref(monitor_);
  }
  DialogAnswer(const DialogAnswer&) = delete;
  DialogAnswer& operator=(const DialogAnswer&) = delete;

 private:
  static constexpr auto shows = std::chrono::milliseconds(1500);
  static constexpr auto again = std::chrono::seconds(4);

  static GDBusMessage* onMessage(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                                 gpointer starts) {
    // Calls seen as a monitor are dropped here: a monitor that answered would be cut off.
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
      return message;
    if (g_strcmp0(g_dbus_message_get_member(message), "Start") == 0)
      ++*static_cast<std::atomic<int>*>(starts);
    g_object_unref(message);
    return nullptr;
  }

  static GDBusConnection* watchStarts(const std::string& busAddress, std::atomic<int>& starts) {
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        busAddress.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus) throw std::runtime_error("cannot reach the bus to watch the portal");
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    g_dbus_connection_add_filter(bus, onMessage, &starts, nullptr);
    const char* rules[] = {
        "type='method_call',interface='org.freedesktop.impl.portal.ScreenCast',member='Start'",
        "type='method_call',interface='org.freedesktop.impl.portal.RemoteDesktop',member='Start'",
        nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring",
        "BecomeMonitor", g_variant_new("(^asu)", rules, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, &error);
    if (!reply) {
      const std::string text = error ? error->message : "unknown error";
      g_clear_error(&error);
      g_object_unref(bus);
      throw std::runtime_error("cannot watch the portal: " + text);
    }
    g_variant_unref(reply);
    return bus;
  }

  MutterKeyboard keyboard_;
  std::atomic<int> starts_{0};
  std::atomic<bool> done_{false};
  GDBusConnection* monitor_;
  std::thread thread_;
};

}  // namespace orvel::testing
