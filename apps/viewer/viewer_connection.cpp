#include "apps/viewer/viewer_connection.hpp"

#include <condition_variable>
#include <mutex>

namespace orvel {

// Whether a session has ended, for closeAndWait, told from the session's own queue.
struct ViewerConnection::Ending {
  std::mutex mutex;
  std::condition_variable changed;
  bool ended = false;

  void set() {
    {
      std::lock_guard lock(mutex);
      ended = true;
    }
    changed.notify_all();
  }
  bool waitFor(std::chrono::milliseconds patience) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, patience, [this] { return ended; });
  }
};

ViewerConnection::ViewerConnection(Post post) : post_(std::move(post)) {}

ViewerConnection::~ViewerConnection() {
  if (session_) session_->close();
  pool_.stop();
}

void ViewerConnection::connect(ClientConfig config) {
  // The host takes one client at a time: the old session's goodbye goes out first.
  closeAndWait(reconnectPatience);
  const std::uint64_t generation = ++generation_;
  accepted_ = false;
  auto session = ClientSession::create(pool_.context(), std::move(config));
  auto ending = std::make_shared<Ending>();
  // Each report hops to the GUI thread and is dropped there once a newer session has begun.
  const auto hop = [this, generation](std::function<void()> work) {
    post_([this, generation, work = std::move(work)] {
      if (generation == generation_) work();
    });
  };
  session->onAccepted = [this, hop](const SessionInfo& info) {
    hop([this, info] {
      accepted_ = true;
      if (onAccepted) onAccepted(info);
    });
  };
  session->onEnded = [this, hop, ending](const std::optional<std::string>& error) {
    ending->set();
    hop([this, error] {
      accepted_ = false;
      if (onEnded) onEnded(error);
    });
  };
  session->onStatistics = [this, hop](const ClientStatistics& statistics) {
    hop([this, statistics] {
      if (onStatistics) onStatistics(statistics);
    });
  };
  session->onClipboard = [this, hop](const std::string& text) {
    hop([this, text] {
      if (onClipboard) onClipboard(text);
    });
  };
  session->onFileTransfer = [this, hop](const FileTransferEvent& event) {
    hop([this, event] {
      if (onFileTransfer) onFileTransfer(event);
    });
  };
  // Only the newest picture waits; the GUI thread is woken once for however many arrive. The
  // wake is never dropped, or a picture left in the slot would keep every later wake away.
  session->onFrame = [this, frames = frames_](const PixelFrame& frame) {
    if (frames->offer(frame))
      post_([this] {
        if (onFrameReady) onFrameReady();
      });
  };
  frames_->take();  // the last session's picture
  session_ = std::move(session);
  ending_ = std::move(ending);
  session_->start();
}

void ViewerConnection::closeAndWait(std::chrono::milliseconds patience) {
  if (!session_) return;
  session_->close();
  ending_->waitFor(patience);
}

}  // namespace orvel
