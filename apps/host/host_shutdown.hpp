#pragma once
// Quitting the host the one clean way: stopHost once (listener closed, session torn down, held
// input released, leases put back), then up to five seconds for a capture still stopping, so the
// leases it held are restored before the process ends; then whoever waits is told. The terminal
// and the window quit through it.
// Threading: main executor only, like the model.
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "core/runtime/clock.hpp"
#include "core/runtime/executor.hpp"
#include "host/session/host_model.hpp"

namespace orvel {

class HostShutdown : public std::enable_shared_from_this<HostShutdown> {
 public:
  static constexpr Nanos patience = std::chrono::seconds(5);
  static constexpr Nanos pollInterval = std::chrono::milliseconds(20);

  static std::shared_ptr<HostShutdown> create(std::weak_ptr<HostModel> model,
                                              std::shared_ptr<Executor> main,
                                              std::shared_ptr<const Clock> clock);

  // Starts the shutdown; later calls change nothing.
  void begin();
  // then runs once the shutdown is over, at once when it already is.
  void whenDone(std::function<void()> then);
  bool started() const { return started_; }
  bool done() const { return done_; }

 private:
  HostShutdown(std::weak_ptr<HostModel> model, std::shared_ptr<Executor> main,
               std::shared_ptr<const Clock> clock)
      : model_(std::move(model)), main_(std::move(main)), clock_(std::move(clock)) {}
  void waitForCleanup();
  void finish();

  const std::weak_ptr<HostModel> model_;
  const std::shared_ptr<Executor> main_;
  const std::shared_ptr<const Clock> clock_;
  bool started_ = false;
  bool done_ = false;
  std::uint64_t deadline_ = 0;
  TimerHandle poll_;
  std::vector<std::function<void()>> waiters_;
};

}  // namespace orvel
