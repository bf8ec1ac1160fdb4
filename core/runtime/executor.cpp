#include "core/runtime/executor.hpp"

namespace orvel {

void TimerHandle::cancel() {
  if (!state_) return;
  if (!state_->cancelled.exchange(true) && state_->onCancel) state_->onCancel();
}

}  // namespace orvel
