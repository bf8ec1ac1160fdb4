#include "core/media/connection_route.hpp"

namespace orvel {

std::string ConnectionRoute::host(std::string_view fallbackHost,
                                  std::string_view directHost) const {
  return std::string(!directHost.empty() && !directFailed_ ? directHost : fallbackHost);
}

bool ConnectionRoute::noteDirectFailure(std::string_view directHost,
                                        std::string_view fallbackHost) {
  if (directHost.empty() || directHost == fallbackHost || directFailed_) return false;
  directFailed_ = true;
  return true;
}

}  // namespace orvel
