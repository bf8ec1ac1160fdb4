#pragma once
// A D-Bus connection of the caller's own (not GIO's shared one), so that what it owns on the bus
// (a portal session, an exported object) ends with it. A lost bus fails the caller's calls
// instead of ending the process.
#include <string>
#include <variant>

using GDBusConnection = struct _GDBusConnection;
using GError = struct _GError;

namespace orvel {

// busAddress: the bus to reach, the session bus when empty. The connection (the caller unrefs
// it), or an error text.
std::variant<GDBusConnection*, std::string> connectToBus(const std::string& busAddress);

// what, and the error's message.
std::string busErrorText(const std::string& what, const GError* error);

}  // namespace orvel
