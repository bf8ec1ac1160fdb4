#pragma once
// Which host the client dials: the direct host until it has failed once, then the fallback.
// Plain value without locking.
#include <string>
#include <string_view>

namespace orvel {

class ConnectionRoute {
 public:
  // The direct host when it is not empty and has not failed; otherwise the fallback host.
  std::string host(std::string_view fallbackHost, std::string_view directHost) const;
  // Marks the direct host failed. False (nothing to fall back from) when it is empty, equals
  // the fallback host, or has already failed.
  bool noteDirectFailure(std::string_view directHost, std::string_view fallbackHost);
  void reset() { directFailed_ = false; }
  bool directFailed() const { return directFailed_; }

 private:
  bool directFailed_ = false;
};

}  // namespace orvel
