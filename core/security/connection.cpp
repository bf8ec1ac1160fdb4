#include "core/security/connection.hpp"

namespace orvel {

std::string_view name(ConnectionState state) {
  switch (state) {
    case ConnectionState::setup:
      return "setup";
    case ConnectionState::preparing:
      return "preparing";
    case ConnectionState::ready:
      return "ready";
    case ConnectionState::waiting:
      return "waiting";
    case ConnectionState::failed:
      return "failed";
    case ConnectionState::cancelled:
      return "cancelled";
  }
  return "unknown";
}

}  // namespace orvel
