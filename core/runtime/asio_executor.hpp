#pragma once
// Serial queue on an Asio strand; timers run on steady_clock (CLOCK_MONOTONIC on Linux).
// Thread-safe: every operation may be called from any thread.
#include <string>

#include "core/runtime/executor.hpp"

namespace asio {
class io_context;
}

namespace orvel {

class AsioExecutor final : public Executor, public std::enable_shared_from_this<AsioExecutor> {
 public:
  // label names the queue in logs ("orvel.channel", "orvel.media", ...).
  static std::shared_ptr<AsioExecutor> create(asio::io_context& context, std::string label);
  ~AsioExecutor() override;

  void post(std::function<void()> work) override;
  TimerHandle postAfter(Nanos delay, std::function<void()> work) override;
  TimerHandle repeatEvery(Nanos interval, std::function<void()> work) override;
  bool isCurrent() const override;

  const std::string& label() const { return label_; }
  asio::io_context& context() const { return context_; }
  // The strand, for Asio objects that must complete on this queue (an asio::any_io_executor).
  struct Strand;
  Strand& strand() const { return *strand_; }

 private:
  AsioExecutor(asio::io_context& context, std::string label);
  TimerHandle arm(Nanos first, Nanos interval, std::function<void()> work);

  asio::io_context& context_;
  std::string label_;
  std::unique_ptr<Strand> strand_;
};

}  // namespace orvel
