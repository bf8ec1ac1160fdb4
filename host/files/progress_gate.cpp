#include "host/files/progress_gate.hpp"

namespace orvel {

int ProgressGate::percent(std::int64_t done, std::int64_t total) {
  if (total <= 0) return 100;
  // Truncated toward zero, so 100 only once everything arrived.
  return static_cast<int>((static_cast<long double>(done) * 100) / static_cast<long double>(total));
}

bool ProgressGate::admit(const std::string& name, std::int64_t done, std::int64_t total) {
  const int now = percent(done, total);
  // A new name, or the same transfer starting over, shows at once.
  if (name != name_ || now < shown_) {
    name_ = name;
    shown_ = now;
    return true;
  }
  if (now == shown_) return false;
  shown_ = now;
  return true;
}

}  // namespace orvel
