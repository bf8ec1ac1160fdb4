#pragma once
// A descriptor that a thread polls beside its others and that any thread can make readable, to
// break that poll (an eventfd, non-blocking: wakes before a drain count once).
// Thread-safe: wake from any thread, drain on the polling thread.
#include "core/runtime/file_descriptor.hpp"

namespace orvel {

class WakeEvent {
 public:
  WakeEvent();
  // False when the descriptor could not be made.
  explicit operator bool() const { return static_cast<bool>(fd_); }
  int fd() const { return fd_.get(); }
  void wake() const;
  // Makes it unreadable again.
  void drain() const;

 private:
  FileDescriptor fd_;
};

}  // namespace orvel
