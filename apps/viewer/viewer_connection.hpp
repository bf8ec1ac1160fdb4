#pragma once
// The viewer's one session with the host, made afresh on each (re)connect. The session's reports
// are handed to the GUI thread through post, and those of a session that was replaced meanwhile
// are dropped there. Decoded pictures go into a LatestFrame; the GUI thread is woken only when
// it was empty.
// Confined to the GUI thread, except that closeAndWait may block it while the session says
// goodbye on its own threads.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "apps/client/client_session.hpp"
#include "apps/viewer/latest_frame.hpp"
#include "core/runtime/io_thread_pool.hpp"

namespace orvel {

class ViewerConnection {
 public:
  using Post = std::function<void(std::function<void()>)>;

  // Set before the first connect; they run on the GUI thread.
  std::function<void(const SessionInfo&)> onAccepted;
  std::function<void(const std::optional<std::string>& error)> onEnded;
  std::function<void(const ClientStatistics&)> onStatistics;
  std::function<void(const std::string&)> onClipboard;
  std::function<void(const FileTransferEvent&)> onFileTransfer;
  std::function<void()> onFrameReady;  // take the frame from frames()

  static constexpr std::chrono::milliseconds reconnectPatience{1000};

  explicit ViewerConnection(Post post);
  ~ViewerConnection();
  ViewerConnection(const ViewerConnection&) = delete;
  ViewerConnection& operator=(const ViewerConnection&) = delete;

  // Ends the current session (goodbye, waiting at most reconnectPatience for it to be out) and
  // starts a new one. Throws OrvelError::invalidSecret for a secret of the wrong length.
  void connect(ClientConfig config);
  // Says goodbye and waits at most patience for the session to end.
  void closeAndWait(std::chrono::milliseconds patience);

  // The current session once accepted, else null.
  ClientSession* accepted() const { return accepted_ ? session_.get() : nullptr; }
  ClientSession* session() const { return session_.get(); }
  LatestFrame& frames() { return *frames_; }

 private:
  struct Ending;

  const Post post_;
  IoThreadPool pool_{2};
  std::shared_ptr<LatestFrame> frames_ = std::make_shared<LatestFrame>();
  std::shared_ptr<ClientSession> session_;
  std::shared_ptr<Ending> ending_;
  std::uint64_t generation_ = 0;
  bool accepted_ = false;
};

}  // namespace orvel
