#include "platform/portal/bus_connection.hpp"

#include <gio/gio.h>

namespace orvel {

std::string busErrorText(const std::string& what, const GError* error) {
  return what + ": " + (error ? error->message : "unknown error");
}

std::variant<GDBusConnection*, std::string> connectToBus(const std::string& busAddress) {
  g_autoptr(GError) error = nullptr;
  g_autofree char* address =
      busAddress.empty() ? g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error)
                         : g_strdup(busAddress.c_str());
  if (!address) return busErrorText("No session bus", error);
  auto* connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!connection) return busErrorText("Cannot reach the session bus", error);
  // The host decides when to end; a lost bus fails the caller instead of the process.
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  return connection;
}

}  // namespace orvel
