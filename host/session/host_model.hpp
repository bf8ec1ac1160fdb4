#pragma once
// The host's one controller: it owns the listener, the one client's channel, its request, the
// capture pipeline and the datagram media, decides what each message and callback does, guards
// each stage with a deadline, and tears a session down in a fixed order. A generation stamp,
// replaced at every session end, makes every late callback of a finished session harmless.
// Threading: every operation is called, and every field lives, on the main executor; network,
// pipeline and media callbacks hop onto it. onChange runs there after a task changed state().
//
// The implementation is split by concern: host_model.cpp (creation, switches, displays,
// permissions, pairing, diagnostics), host_admission.cpp (listener, connection, channel,
// teardown), host_messages.cpp (the message table), host_session_start.cpp (approval,
// display fitting, capture start, media, metrics tick).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/files/file_transfer_event.hpp"
#include "core/files/file_transfer_message.hpp"
#include "core/files/file_transfer_session.hpp"
#include "core/media/datagram_video.hpp"
#include "core/media/media_route.hpp"
#include "core/metrics/session_metrics.hpp"
#include "core/protocol/orvel_error.hpp"
#include "core/protocol/session_hello.hpp"
#include "core/protocol/wire_message.hpp"
#include "core/runtime/executor.hpp"
#include "core/runtime/uuid.hpp"
#include "core/security/credential_items.hpp"
#include "core/security/secure_channel.hpp"
#include "core/security/secure_transport.hpp"
#include "host/capture/capture_pipeline.hpp"
#include "host/files/receive_space.hpp"
#include "host/session/collaborators.hpp"
#include "host/session/host_listener.hpp"
#include "host/session/host_state.hpp"
#include "host/settings/host_settings.hpp"
#include "host/sync/clipboard_sync.hpp"
#include "host/sync/cursor_sync.hpp"
#include "platform/platform.hpp"

namespace orvel {

class HostModel : public std::enable_shared_from_this<HostModel> {
 public:
  static constexpr double channelTimeoutSeconds = 12;
  static constexpr Nanos approvalTimeout = std::chrono::seconds(30);
  static constexpr Nanos captureTimeout = std::chrono::seconds(20);
  static constexpr std::uint64_t silenceLimitNanos = 15'000'000'000;
  static constexpr Nanos metricsInterval = std::chrono::seconds(1);
  static constexpr int onlineChecks = 20;
  static constexpr Nanos onlineCheckInterval = std::chrono::milliseconds(100);
  static constexpr std::size_t maximumSessionErrorBytes = 1024;
  static constexpr double aspectTolerance = 0.005;
  // What the client may have waiting for the main executor before its channel stops reading.
  static constexpr std::size_t maximumWaitingMessages = 256;
  static constexpr std::size_t maximumWaitingBytes = 8 * 1024 * 1024;

  static constexpr const char* stoppedText = "Stopped";
  static constexpr const char* sessionEndedText = "Listening — session ended";
  static constexpr const char* timedOutText = "Listening — client connection timed out";
  static constexpr const char* awaitingApprovalText =
      "Authenticated client awaiting local approval";
  static constexpr const char* startingText = "Starting approved capture…";
  static constexpr const char* askingDesktopText =
      "Starting approved capture — waiting for this desktop's sharing dialog to be answered…";
  static constexpr const char* captureTimeoutText =
      "Capture did not start within 20 seconds. The session was closed; try the stable encoder.";
  static constexpr const char* mainDisplayAsleepText =
      "Your main Mac display is asleep. Wake and unlock your Mac, then tap Connect.";
  static constexpr const char* pairingRevokedText =
      "Pairing revoked. Share the new secret after starting.";
  static constexpr const char* fittedText = "Main desktop fitted to monitor";
  static constexpr const char* activityReason = "Approved ORVEL remote session";
  static constexpr const char* fileTransferDisabledText =
      "Enable file transfer in ORVEL Host on your Mac.";
  static constexpr std::size_t maximumFileTransferPayload = 98'304;
  static constexpr double fileTransferTimeoutSeconds = 45;
  static constexpr const char* receiveFolderName = "ORVEL";
  static constexpr const char* fileTransferTurnedOffText =
      "File transfer was turned off on the Mac.";
  static constexpr const char* fileTransferOffText = "File transfer is off on the Mac.";
  static constexpr const char* copyOneFileText =
      "Copy one file in Finder first. Zip folders before sending.";
  static constexpr const char* receivedText =
      "Received in Downloads/ORVEL. Paste in the file manager to copy elsewhere.";

  using ListenerFactory =
      std::function<std::shared_ptr<HostListener>(TransportParameters, const std::string&)>;
  using PipelineFactory =
      std::function<std::shared_ptr<CapturePipeline>(std::shared_ptr<SessionMetrics>)>;
  // A fresh datagram sender; paced unless the launch options say otherwise. May throw.
  using MediaFactory = std::function<std::shared_ptr<DatagramVideo>()>;
  // The serial queue of one session's file transfers.
  using QueueFactory = std::function<std::shared_ptr<Executor>()>;

  struct Dependencies {
    Platform platform;
    SessionCollaborators collaborators;
    std::shared_ptr<Executor> main;
    std::shared_ptr<const Clock> clock;
    std::shared_ptr<CredentialItems> credentials;
    LaunchOptions launchOptions;
    ListenerFactory makeListener;
    PipelineFactory makePipeline;
    MediaFactory makeMedia;
    QueueFactory makeFileQueue;  // the main executor when absent
    FreeSpace freeSpace;         // availableSpace when absent
    // Where the diagnostics file is written; on the main executor, at once, when absent.
    std::shared_ptr<Executor> diagnosticsQueue;
  };

  // Reads the stored switches, the display list and the permission summary. The collaborators
  // are made before (the mirror lease repairs a left-over mirror as it is made).
  static std::shared_ptr<HostModel> create(Dependencies dependencies);
  HostModel(const HostModel&) = delete;
  HostModel& operator=(const HostModel&) = delete;

  const HostState& state() const { return state_; }
  // Raised once after each main-executor task that changed state().
  std::function<void()> onChange;

  void startHost();
  void stopHost();
  void approveSession();
  // The desktop's own sharing dialog came up (true) or was answered (false).
  void desktopAsking(bool waiting);
  // Closes the channel, then ends the session ("Reject", "Disconnect").
  void disconnect();
  void refreshDisplays();
  void refreshPermissions();
  // Ask the desktop for the two trusts (where it can prompt), then show the new summary.
  void requestScreenRecording();
  void requestAccessibility();
  void revokePairing();

  void setBindAddress(std::string address);
  void setAllowLocalNetwork(bool on);
  void setUnattended(bool on);         // stored
  void setUseVirtualDisplay(bool on);  // stored
  void setMatchMonitor(bool on);
  void setPreferLowLatencyEncoder(bool on);
  void setAllowInput(bool on);
  void setClipboardEnabled(bool on);
  void setFileTransferEnabled(bool on);
  void setSelectedDisplay(DisplayId display);

  const std::shared_ptr<SessionMetrics>& metrics() const { return metrics_; }
  bool interactiveNetwork() const { return launchOptions_.interactiveNetwork; }
  // The current session's pieces, for the application's views and for tests.
  bool hasChannel() const { return channel_ != nullptr; }
  const std::optional<SessionHello>& hello() const { return hello_; }
  const std::shared_ptr<CapturePipeline>& pipeline() const { return pipeline_; }
  const std::shared_ptr<DatagramVideo>& media() const { return media_; }
  bool hasFileTransfers() const { return fileTransfers_ != nullptr; }
  // True while a capture is stopping (a session's end or a restart); the leases go back after.
  bool cleaningUp() const { return cleaningUp_; }
  // Puts back at once what a capture still stopping holds: quitting cannot wait any longer.
  void finishCleanup();
  bool hasVirtualDisplay() const { return virtualDisplay_ != nullptr; }

 private:
  struct StartTask;

  // Publishes state() once the outermost entry point on the main executor returns.
  class Changes {
   public:
    explicit Changes(HostModel& model) : model_(model) { ++model_.depth_; }
    ~Changes() {
      if (--model_.depth_ == 0) model_.publish();
    }
    Changes(const Changes&) = delete;
    Changes& operator=(const Changes&) = delete;

   private:
    HostModel& model_;
  };

  explicit HostModel(Dependencies dependencies);

  // Admission (host_admission.cpp).
  void listenerState(const std::shared_ptr<HostListener>& listener, HostListener::State state,
                     const std::optional<ConnectionError>& error);
  void newConnection(const std::shared_ptr<HostListener>& listener,
                     HostListener::Accepted accepted);
  void closeChannel();
  void endSession();
  // Every lease back, in the one order all teardowns use.
  void restoreLeases(std::shared_ptr<VirtualDisplayLease> virtualDisplay);
  // Stops a capture and restores the leases once it has stopped (cleaningUp() meanwhile), then
  // runs then.
  void retireCapture(std::shared_ptr<CapturePipeline> pipeline,
                     std::shared_ptr<VirtualDisplayLease> virtualDisplay,
                     std::function<void(HostModel&)> then);
  // Lets the listener hand over new connections once no session or teardown holds the host.
  void releaseListenerWhenIdle();
  // Closes the channel, ends the session and leaves text as its status and last error.
  void endWithError(const std::string& text);
  // Runs work on the main executor unless the model is gone or the generation changed.
  void postForGeneration(const Uuid& generation, std::function<void(HostModel&)> work);
  bool isCurrent(const Uuid& generation) const { return generation_ == generation; }
  // A log line with the current session and client as its fields.
  void log(LogLevel level, const char* event, std::string_view message);
  LogContext logContext(const char* event) const;

  // Messages (host_messages.cpp).
  void handleMessage(const WireMessage& message);
  // The payload as T, or nothing after taking the error path with the decoder's text.
  template <class T>
  std::optional<T> decodeOrFail(const WireMessage& message);
  void handleHello(const WireMessage& message);
  void handleInput(const WireMessage& message);
  void handlePing(const WireMessage& message);
  void handleDisplayProfile(const WireMessage& message);
  void handleDesktopControl(const WireMessage& message);
  void handleFileTransfer(const WireMessage& message);
  void restartCapture(SessionHello hello);

  // File transfers (host_files.cpp).
  void setUpFileTransfers();
  void dropFileTransfers();
  void serveFileClipboard(const Uuid& request);
  void handleFileEvent(const FileTransferEvent& event);
  void sendFileTransfer(const FileTransferMessage& message);
  std::filesystem::path receiveFolder() const;
  void failSession(const std::string& description);
  void refuseSession(const std::string& text);
  void send(MessageKind kind, Bytes payload);

  // Session start and media (host_session_start.cpp).
  void fitDisplay(std::shared_ptr<StartTask> task);
  void fitMainDisplay(std::shared_ptr<StartTask> task);
  void finishMainFitting(std::shared_ptr<StartTask> task);
  void startCapture(std::shared_ptr<StartTask> task);
  void captureStarted(std::shared_ptr<StartTask> task, CapturePipeline::StartResult result);
  void captureFailed(const Uuid& generation, const std::string& description);
  void startMedia();
  void mediaFallback();
  void mediaFeedback(const WireMessage& message);
  void metricsTick();
  void waitUntilOnline(DisplayId display, const Uuid& generation, int checksLeft,
                       std::function<void(HostModel&)> then);
  bool fitsHello(DisplayId display, const SessionHello& hello);

  void makeSyncs();
  // Runs work on the main executor while the model exists.
  void postToMain(std::function<void(HostModel&)> work);
  void publish();

  // Diagnostics and pairing (host_model.cpp).
  void writeDiagnostics();
  std::optional<Bytes> loadOrCreateSecret();

  const Platform platform_;
  const SessionCollaborators collaborators_;
  const std::shared_ptr<Executor> main_;
  const std::shared_ptr<const Clock> clock_;
  const std::shared_ptr<CredentialItems> credentials_;
  const LaunchOptions launchOptions_;
  const ListenerFactory makeListener_;
  const PipelineFactory makePipeline_;
  const MediaFactory makeMedia_;
  const QueueFactory makeFileQueue_;
  const FreeSpace freeSpace_;
  const std::shared_ptr<Executor> diagnosticsQueue_;
  const std::shared_ptr<SessionMetrics> metrics_;
  const std::shared_ptr<MediaRoute> mediaRoute_ = std::make_shared<MediaRoute>();
  std::shared_ptr<ClipboardSync> clipboardSync_;
  std::shared_ptr<CursorSync> cursorSync_;

  HostState state_;
  HostState published_;
  int depth_ = 0;

  std::shared_ptr<HostListener> listener_;
  std::shared_ptr<SecureChannel> channel_;
  std::optional<SessionHello> hello_;
  std::shared_ptr<CapturePipeline> pipeline_;
  std::shared_ptr<DatagramVideo> media_;
  std::shared_ptr<VirtualDisplayLease> virtualDisplay_;
  std::shared_ptr<FileTransferSession> fileTransfers_;
  std::unique_ptr<PowerActivity> activity_;
  Uuid generation_ = Uuid::random();
  bool cleaningUp_ = false;
  std::uint64_t cleanupTicket_ = 0;
  std::shared_ptr<VirtualDisplayLease> retiringVirtualDisplay_;
  std::function<void(HostModel&)> afterCleanup_;
  TimerHandle approvalDeadline_;
  TimerHandle captureDeadline_;
  TimerHandle metricsTimer_;
  std::uint64_t lastClientMessage_ = 0;
};

}  // namespace orvel
