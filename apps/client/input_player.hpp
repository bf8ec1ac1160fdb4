#pragma once
// Plays a script's steps on an executor: one event in flight at a time (the next goes once the
// previous one is written, so a long script never floods the channel), and each wait is a
// timer of that executor, so a script never blocks a thread.
// Threading: confined to its executor; start and stop may be called from any thread (they hop
// to it). send and done run on the executor; send's completion may run on any thread. Timers
// and completions hold the player weakly.
#include <functional>
#include <memory>
#include <vector>

#include "apps/client/input_script.hpp"
#include "core/runtime/executor.hpp"

namespace orvel {

class InputPlayer final : public std::enable_shared_from_this<InputPlayer> {
 public:
  // Sends one event; sent(true) once it is written, sent(false) when it could not be.
  using Send = std::function<void(const RemoteInput&, std::function<void(bool)> sent)>;

  // done runs once, after the last step. A failed send ends the play without done.
  static std::shared_ptr<InputPlayer> create(std::shared_ptr<Executor> executor,
                                             std::vector<InputStep> steps, Send send,
                                             std::function<void()> done);
  InputPlayer(const InputPlayer&) = delete;
  InputPlayer& operator=(const InputPlayer&) = delete;

  void start();
  // No step runs after this; done is not called.
  void stop();

 private:
  InputPlayer(std::shared_ptr<Executor> executor, std::vector<InputStep> steps, Send send,
              std::function<void()> done);
  void playFromHere();
  void continueAfter(bool sent);

  const std::shared_ptr<Executor> executor_;
  const std::vector<InputStep> steps_;
  const Send send_;
  const std::function<void()> done_;

  // Executor-confined.
  std::size_t next_ = 0;
  bool started_ = false;
  bool stopped_ = false;
  TimerHandle timer_;
};

}  // namespace orvel
