#pragma once
// The clipboard of a wlroots compositor through its data-control protocol, plain text only. A
// thread of its own, on a connection of its own, follows the selection, serves the text the
// host put there and reads the selection through pipes, never blocking on either: a peer that
// stalls is given up after a bounded time, content over a read's limit is not read past it.
// The host's own write is counted once, when writeText takes the selection; the compositor's
// report of it is not counted again. Once the compositor is gone, reads answer nothing and
// writes fail.
// Thread-safe: calls hand their work to the thread, which answers reads. A read's done runs on
// that thread and must not call writeText (it would wait for itself until writePatience).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/runtime/file_descriptor.hpp"
#include "core/runtime/wake_event.hpp"
#include "platform/pasteboard.hpp"

struct zwlr_data_control_manager_v1;
struct zwlr_data_control_device_v1;
struct zwlr_data_control_source_v1;
struct zwlr_data_control_offer_v1;

namespace orvel {

class WaylandConnection;

class WlrootsPasteboard final : public Pasteboard {
 public:
  // Reads beyond this many unanswered are answered with nothing at once.
  static constexpr std::size_t maximumWaitingReads = 4;
  // A read's owner must send something within patience, and all of it within deadline.
  static constexpr std::chrono::milliseconds patience{1000};
  static constexpr std::chrono::milliseconds deadline{3000};
  // How long writeText waits for the compositor to take the new selection.
  static constexpr std::chrono::milliseconds writePatience{2000};
  // How long a client reading the host's text may take, and how many may read at once.
  static constexpr std::chrono::milliseconds sendPatience{5000};
  static constexpr std::size_t maximumSends = 16;
  // An offer's types past this many are ignored.
  static constexpr std::size_t maximumTypes = 1024;

  // connection needs a seat; the compositor must offer data control.
  static std::variant<std::unique_ptr<WlrootsPasteboard>, std::string> open(
      std::unique_ptr<WaylandConnection> connection);
  ~WlrootsPasteboard() override;

  std::int64_t changeCount() override;
  void readText(std::size_t maximumBytes, TextDone done) override;
  bool writeText(const std::string& text) override;
  // Text only here: nothing and false.
  void readFiles(std::size_t maximumFiles, FilesDone done) override;
  bool writeFiles(const std::vector<std::filesystem::path>& files) override;

  struct Listeners;

 private:
  struct Read;
  struct Write;
  struct Send;
  struct Offer {
    zwlr_data_control_offer_v1* offer = nullptr;
    std::vector<std::string> types;
  };

  explicit WlrootsPasteboard(std::unique_ptr<WaylandConnection> connection);
  void wake();
  void run();
  // The thread's own steps.
  void takeRequests();
  void startRead(std::unique_ptr<Read> read);
  void startWrite(std::unique_ptr<Write> write);
  void pump(Read& read);
  void feed(Send& send);
  void finish(Read& read, std::optional<std::string> text);
  void expire();
  int nextTimeout() const;
  void watch(int fd, std::uint32_t events);
  void unwatch(FileDescriptor& fd);
  void forget(zwlr_data_control_offer_v1* offer);
  void lose();
  void release();

  const std::unique_ptr<WaylandConnection> connection_;
  WakeEvent wake_;        // breaks the thread's wait
  FileDescriptor ready_;  // an epoll set of the wake, the reads' pipes and the sends' fds
  std::atomic<std::int64_t> count_{0};
  std::atomic<std::size_t> waiting_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> lost_{false};

  std::mutex mutex_;  // guards the two request lists only
  std::vector<std::unique_ptr<Read>> readRequests_;
  std::vector<std::unique_ptr<Write>> writeRequests_;

  // The thread's own state.
  zwlr_data_control_manager_v1* manager_ = nullptr;
  zwlr_data_control_device_v1* device_ = nullptr;
  std::vector<Offer> offers_;  // announced and not yet forgotten
  zwlr_data_control_offer_v1* selection_ = nullptr;
  zwlr_data_control_source_v1* source_ = nullptr;  // the host's text, while it is the selection
  std::shared_ptr<const std::string> sourceText_;
  std::vector<std::unique_ptr<Read>> reads_;
  std::vector<std::unique_ptr<Write>> writes_;  // waiting for the compositor's answer
  std::vector<std::unique_ptr<Send>> sends_;

  std::thread thread_;
};

}  // namespace orvel
