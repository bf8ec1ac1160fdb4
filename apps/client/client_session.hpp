#pragma once
// The client end of one session: connects with the pairing secret, says hello, decodes the
// video the host sends (over the channel, or over the datagram path when the host offers one),
// asks for keyframes when the decoder needs one, pings every second for the clock estimate and
// says goodbye on close. Once accepted it sends what its config asks for: clipboard text, a
// script of input events, a file (and takes the files the host offers when it has a folder
// for them).
// Threading: confined to its serial queue, which is also its channel's queue; start and close
// may be called from any thread (they hop to the queue). Every owner callback runs on that
// queue. lastReceived and ageMilliseconds may be read from any thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "apps/client/client_statistics.hpp"
#include "apps/client/input_script.hpp"
#include "core/codec/frame_stamp.hpp"
#include "core/codec/h264_decoder.hpp"
#include "core/files/file_transfer_event.hpp"
#include "core/metrics/clock_estimate.hpp"
#include "core/protocol/cursor_info.hpp"
#include "core/protocol/desktop_window.hpp"
#include "core/protocol/session_info.hpp"
#include "core/protocol/wire_message.hpp"
#include "core/runtime/asio_executor.hpp"
#include "core/runtime/clock.hpp"
#include "core/runtime/uuid.hpp"

namespace orvel {

class Connection;
class DatagramVideo;
class FileTransferSession;
class InputPlayer;
class SecureChannel;

struct ClientConfig {
  std::string host = "127.0.0.1";
  std::uint16_t port = 48100;
  Bytes secret;  // the 32-byte pairing secret
  std::string name = "orvel-client";
  int width = 1920;
  int height = 1080;
  int fps = 60;
  bool mediaDatagrams = false;
  bool localPointer = false;
  bool separateDesktop = false;  // a desktop of its own rather than the main one
  bool fillMonitor = false;      // fit the main desktop to this shape rather than add borders
  bool fileTransfer = false;     // hello asks for file transfer; implied by the file fields below
  double connectTimeoutSeconds = 12;
  // Sent after accepted.
  std::optional<std::string> clipboardText;  // UTF-8, at most maximumClipboardBytes
  bool listWindows = false;                  // ask for the host's window list
  std::vector<InputStep> inputScript;
  std::optional<std::filesystem::path> sendFile;
  bool requestHostFile = false;  // ask the host to offer the file copied on it
  // Offers from the host are taken into this folder; without it they are declined.
  std::optional<std::filesystem::path> receiveDirectory;
  double fileTimeoutSeconds = 45;
  std::chrono::nanoseconds tickInterval = std::chrono::seconds(1);  // pings, feedback, statistics
  // Where decoded pictures show a frame stamp with the drawing time on this machine's
  // monotonic clock: glass-to-glass age is measured from it.
  std::optional<FrameStamp::Place> stamp;
};

// The latest host messages that are not video, kept for printing.
struct ClientExtras {
  std::optional<CursorInfo> cursor;
  std::optional<std::vector<DesktopWindow>> windows;
  std::optional<std::string> clipboard;

  std::string describe() const;
};

class ClientSession : public std::enable_shared_from_this<ClientSession> {
 public:
  static constexpr const char* queueLabel = "orvel.channel";
  static constexpr std::size_t maximumClipboardBytes = 262'144;  // what a host takes
  static constexpr const char* declinedText = "This client takes no files.";

  // Makes the connection to the host; by default TLS to config.host and config.port. A test or
  // fuzz harness gives one it plays itself.
  using ConnectionMaker = std::function<std::shared_ptr<Connection>()>;

  // Throws OrvelError::invalidSecret unless config.secret is 32 bytes.
  static std::shared_ptr<ClientSession> create(asio::io_context& context, ClientConfig config,
                                               std::shared_ptr<const Clock> clock = nullptr,
                                               ConnectionMaker makeConnection = nullptr);
  ~ClientSession();
  ClientSession(const ClientSession&) = delete;
  ClientSession& operator=(const ClientSession&) = delete;

  // Set before start; called on the queue.
  std::function<void(const SessionInfo&)> onAccepted;
  std::function<void(const VideoPacket&)> onPacket;           // every packet handed to the decoder
  std::function<void(const PixelFrame&)> onFrame;             // every decoded picture
  std::function<void(const ClientStatistics&)> onStatistics;  // once per tick after accepted
  std::function<void()> onInputPlayed;  // the input script's last event is written
  // Every report of the file transfers (an offer declined for want of a receive folder is
  // reported as offered, and not as failed); a refused host-file request reports failed.
  std::function<void(const FileTransferEvent&)> onFileTransfer;
  std::function<void(const std::string& text)> onClipboard;  // the host's clipboard text
  // Once, when the session is over: nothing after close, else why it ended ("Could not connect
  // to ...", the host's sessionError text, "Connection closed by the host").
  std::function<void(const std::optional<std::string>& error)> onEnded;

  void start();
  // Sends goodbye (when connected), then closes. onEnded follows with no error.
  void close();

  // Sent once the host has accepted, in the order given; dropped before that and after the end.
  // Thread-safe (they hop to the queue).
  void sendInput(const RemoteInput& input);
  void sendClipboard(std::string text);
  // Offers a local file; its progress and outcome arrive through onFileTransfer. Needs a config
  // that asks for file transfer; a session without it reports the file as failed.
  void sendFile(std::filesystem::path path);

  ClientExtras lastReceived() const;
  // How long ago, on this client's clock at clientNow, the host's clock read hostNanos; nothing
  // before the first pong.
  std::optional<double> ageMilliseconds(std::uint64_t hostNanos, std::uint64_t clientNow) const;
  const std::shared_ptr<AsioExecutor>& queue() const { return queue_; }

 private:
  ClientSession(asio::io_context& context, ClientConfig config, std::shared_ptr<const Clock> clock,
                ConnectionMaker makeConnection);

  void startNow();
  void closeNow();
  void handle(WireMessage message);
  void handleAccepted(const WireMessage& message);
  void handleVideo(ByteView payload, bool datagram);
  void handlePong(ByteView payload);
  void handleOffer(const MediaOffer& offer);
  void handleFileTransfer(WireMessage message);
  void handleFileEvent(const FileTransferEvent& event);
  void startSending();
  bool wantsFiles() const;
  void datagramFailed();
  void tick();
  void sendPing();
  void send(MessageKind kind, Bytes payload = {}, std::function<void(bool)> sent = nullptr);
  // Runs work on the queue while the session lives.
  void onQueue(std::function<void(ClientSession&)> work);
  void end(std::optional<std::string> error);

  asio::io_context& context_;
  const ClientConfig config_;
  const std::shared_ptr<const Clock> clock_;
  const std::shared_ptr<AsioExecutor> queue_;
  const ConnectionMaker makeConnection_;

  // Queue-confined.
  std::shared_ptr<SecureChannel> channel_;
  std::shared_ptr<DatagramVideo> datagrams_;
  bool offerTaken_ = false;
  H264Decoder decoder_;
  ClockEstimate clockEstimate_;  // written on the queue under extrasLock_
  ClientStatistics interval_;
  std::uint64_t intervalStart_ = 0;
  double lastQueueDelayMilliseconds_ = 0;
  std::optional<double> lastLossFraction_;  // of the last datagram feedback
  std::uint64_t lastSequence_ = 0;          // of the newest video packet received
  std::string lastState_;
  bool connected_ = false;
  bool accepted_ = false;
  bool closing_ = false;
  bool ended_ = false;
  TimerHandle ticker_;
  std::shared_ptr<InputPlayer> input_;
  std::shared_ptr<FileTransferSession> files_;
  std::optional<Uuid> hostFileRequest_;
  bool declining_ = false;  // an offer is being declined; its own failure is not reported

  mutable std::mutex extrasLock_;
  ClientExtras extras_;  // guarded by extrasLock_
};

}  // namespace orvel
