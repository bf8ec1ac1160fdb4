#include "apps/client/input_player.hpp"

namespace orvel {

std::shared_ptr<InputPlayer> InputPlayer::create(std::shared_ptr<Executor> executor,
                                                 std::vector<InputStep> steps, Send send,
                                                 std::function<void()> done) {
  return std::shared_ptr<InputPlayer>(
      new InputPlayer(std::move(executor), std::move(steps), std::move(send), std::move(done)));
}

InputPlayer::InputPlayer(std::shared_ptr<Executor> executor, std::vector<InputStep> steps,
                         Send send, std::function<void()> done)
    : executor_(std::move(executor)),
      steps_(std::move(steps)),
      send_(std::move(send)),
      done_(std::move(done)) {}

void InputPlayer::start() {
  executor_->post([weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self || self->started_ || self->stopped_) return;
    self->started_ = true;
    self->playFromHere();
  });
}

void InputPlayer::stop() {
  executor_->post([weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    self->stopped_ = true;
    self->timer_.cancel();
  });
}

void InputPlayer::playFromHere() {
  if (stopped_) return;
  if (next_ == steps_.size()) {
    stopped_ = true;
    if (done_) done_();
    return;
  }
  const InputStep& step = steps_[next_++];
  const std::weak_ptr<InputPlayer> weak = weak_from_this();
  if (const auto* input = std::get_if<RemoteInput>(&step)) {
    // The completion may come from inside send or from another queue: hop back either way.
    send_(*input, [weak, executor = executor_](bool sent) {
      executor->post([weak, sent] {
        if (auto self = weak.lock()) self->continueAfter(sent);
      });
    });
  } else {
    timer_ = executor_->postAfter(std::get<std::chrono::milliseconds>(step), [weak] {
      if (auto self = weak.lock()) self->playFromHere();
    });
  }
}

void InputPlayer::continueAfter(bool sent) {
  if (!sent) stopped_ = true;
  playFromHere();
}

}  // namespace orvel
