#pragma once
// Test helper: key presses into a private mutter through its own RemoteDesktop D-Bus API, used
// to answer the portal's consent dialog in tests (the product never answers its own dialog).
// Mutter ends the remote-desktop session when the connection that made it closes, so the
// connection lives as long as the object.
// Not thread-safe: one owner.
#include <gio/gio.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace orvel::testing {

class MutterKeyboard {
 public:
  explicit MutterKeyboard(const std::string& busAddress) {
    GError* error = nullptr;
    bus_ = g_dbus_connection_new_for_address_sync(
        busAddress.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus_) throw failure("cannot reach the bus", error);
    g_dbus_connection_set_exit_on_close(bus_, FALSE);
    GVariant* reply = call("/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop",
                           "CreateSession", nullptr, G_VARIANT_TYPE("(o)"));
    const char* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    session_ = path;
    g_variant_unref(reply);
    g_variant_unref(call(session_.c_str(), sessionInterface, "Start", nullptr, nullptr));
  }
  ~MutterKeyboard() {
    if (GVariant* reply = g_dbus_connection_call_sync(
            bus_, mutterName, session_.c_str(), sessionInterface, "Stop", nullptr, nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr))
      g_variant_unref(reply);
    g_object_unref(bus_);
  }
  MutterKeyboard(const MutterKeyboard&) = delete;
  MutterKeyboard& operator=(const MutterKeyboard&) = delete;

  // Presses the keys (X keysyms) together, then lets them go in reverse order.
  void press(const std::vector<unsigned> keysyms) {
    for (const unsigned keysym : keysyms) key(keysym, true);
    for (auto it = keysyms.rbegin(); it != keysyms.rend(); ++it) key(*it, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

 private:
  static constexpr const char* mutterName = "org.gnome.Mutter.RemoteDesktop";
  static constexpr const char* sessionInterface = "org.gnome.Mutter.RemoteDesktop.Session";

  static std::runtime_error failure(const std::string& what, GError* error) {
    std::string text = "mutter's remote desktop: " + what;
    if (error) {
      text += std::string(": ") + error->message;
      g_error_free(error);
    }
    return std::runtime_error(text);
  }

  GVariant* call(const char* path, const char* interface, const char* method, GVariant* params,
                 const GVariantType* replyType) {
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus_, mutterName, path, interface, method, params, replyType,
                                    G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (!reply) throw failure(method, error);
    return reply;
  }

  void key(unsigned keysym, bool pressed) {
    g_variant_unref(call(session_.c_str(), sessionInterface, "NotifyKeyboardKeysym",
                         g_variant_new("(ub)", keysym, pressed), nullptr));
  }

  GDBusConnection* bus_ = nullptr;
  std::string session_;
};

}  // namespace orvel::testing
