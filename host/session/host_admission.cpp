// The listener, the one accepted connection and its channel, and the teardown of a session.
#include "core/protocol/bind_address.hpp"
#include "core/runtime/stream_allocator.hpp"
#include "core/security/pairing_secret.hpp"
#include "host/session/host_model.hpp"

namespace orvel {

void HostModel::startHost() {
  Changes changes(*this);
  if (state_.running) return;
  if (!BindAddress::isAllowed(state_.bindAddress, state_.allowLocalNetwork)) {
    state_.status = OrvelError::invalidAddress().errorDescription();
    return;
  }
  const auto secret = loadOrCreateSecret();
  if (!secret) return;
  std::shared_ptr<HostListener> listener;
  try {
    listener = makeListener_(
        SecureTransport::parameters(*secret, launchOptions_.interactiveNetwork, false),
        state_.bindAddress);
  } catch (const std::exception& error) {
    state_.lastError = std::string("Listener failed: ") + error.what();
    state_.status = state_.lastError;
    log(LogLevel::error, "listener-failed", state_.lastError);
    return;
  }
  state_.pairingCode = PairingSecret::text(*secret);
  listener_ = listener;
  state_.running = true;

  const std::weak_ptr<HostListener> weakListener = listener;
  listener->setStateHandler(
      [weak = weak_from_this(), weakListener](HostListener::State state,
                                              const std::optional<ConnectionError>& error) {
        if (auto self = weak.lock())
          self->postToMain([weakListener, state, error](HostModel& model) {
            if (auto reporting = weakListener.lock()) model.listenerState(reporting, state, error);
          });
      });
  listener->setNewConnectionHandler(
      [weak = weak_from_this(), weakListener](HostListener::Accepted accepted) {
        auto self = weak.lock();
        if (!self) {
          accepted.connection->cancel();
          return;
        }
        self->main_->post([weak, weakListener, accepted = std::move(accepted)]() mutable {
          auto model = weak.lock();
          auto current = weakListener.lock();
          if (!model || !current) {
            accepted.connection->cancel();
            return;
          }
          Changes scope(*model);
          model->newConnection(current, std::move(accepted));
        });
      });
  listener->start();
  log(LogLevel::info, "listener-started", "Listener started on explicitly selected address");
}

void HostModel::listenerState(const std::shared_ptr<HostListener>& listener,
                              HostListener::State state,
                              const std::optional<ConnectionError>& error) {
  if (listener != listener_) return;
  switch (state) {
    case HostListener::State::failed: {
      stopHost();
      const std::string description = error ? error->description : "unknown error";
      state_.lastError = "Listener failed: " + description;
      state_.status = state_.lastError;
      writeDiagnostics();
      log(LogLevel::error, "listener-failed", "Listener failed: " + description);
      return;
    }
    case HostListener::State::ready:
      state_.status = "Listening on " + state_.bindAddress + ":" +
                      std::to_string(SecureTransport::controlPort) + " — pairing required";
      return;
    case HostListener::State::setup:
    case HostListener::State::cancelled:
      return;
  }
}

void HostModel::newConnection(const std::shared_ptr<HostListener>& listener,
                              HostListener::Accepted accepted) {
  if (listener != listener_ || channel_ || !state_.running || cleaningUp_) {
    // One client at a time, and none while stopped or still tearing the last one down.
    accepted.connection->cancel();
    return;
  }
  keepFrameBuffersMapped();
  channel_ = SecureChannel::create(std::move(accepted.connection), std::move(accepted.queue));
  // Others are closed before their handshake until this session and its teardown are over.
  listener_->setChannelHeld(true);
  lastClientMessage_ = clock_->monotonicNanos();
  const Uuid generation = generation_;
  const std::weak_ptr<HostModel> weak = weak_from_this();
  // The channel stops reading while main has too much of it waiting; each task holds its
  // message's receipt until it has run or been dropped.
  channel_->limit = {maximumWaitingMessages, maximumWaitingBytes};
  channel_->onHeldMessage = [weak, generation, clock = clock_](WireMessage message,
                                                               SecureChannel::Receipt receipt) {
    const auto received = clock->monotonicNanos();
    auto self = weak.lock();
    if (!self) return;
    self->postForGeneration(generation, [message = std::move(message), received,
                                         receipt = std::move(receipt)](HostModel& model) {
      if (message.kind == MessageKind::input || message.kind == MessageKind::ping) {
        const auto now = model.clock_->monotonicNanos();
        model.metrics_->observe(
            "control_ui_dispatch_ms",
            now >= received ? static_cast<double>(now - received) / 1'000'000.0 : 0.0);
      }
      model.handleMessage(message);
    });
  };
  channel_->onState = [weak, generation](const std::string& text) {
    if (auto self = weak.lock())
      self->postForGeneration(generation, [text](HostModel& model) { model.state_.status = text; });
  };
  channel_->onClose = [weak, generation] {
    if (auto self = weak.lock())
      self->postForGeneration(generation, [](HostModel& model) { model.endSession(); });
  };
  channel_->start(channelTimeoutSeconds);
  approvalDeadline_ = main_->postAfter(approvalTimeout, [weak, generation] {
    auto self = weak.lock();
    if (!self || !self->isCurrent(generation)) return;
    Changes changes(*self);
    // Closing leads through onClose to endSession.
    if (!self->pipeline_ && !self->state_.active) self->closeChannel();
  });
}

void HostModel::closeChannel() {
  if (channel_) channel_->close();
}

void HostModel::disconnect() {
  Changes changes(*this);
  closeChannel();
  endSession();
}

void HostModel::restoreLeases(std::shared_ptr<VirtualDisplayLease> virtualDisplay) {
  // Windows first, while the displays they were on still exist; the mode last, once the
  // virtual display is gone.
  collaborators_.windowLease->restore();
  collaborators_.mirrorLease->restore();
  collaborators_.arrangementLease->restore();
  if (virtualDisplay) virtualDisplay->invalidate();
  collaborators_.displayLease->restore();
}

void HostModel::retireCapture(std::shared_ptr<CapturePipeline> pipeline,
                              std::shared_ptr<VirtualDisplayLease> virtualDisplay,
                              std::function<void(HostModel&)> then) {
  cleaningUp_ = true;
  const auto ticket = ++cleanupTicket_;
  retiringVirtualDisplay_ = std::move(virtualDisplay);
  afterCleanup_ = std::move(then);
  // The leases are put back only once no frame of the old capture can arrive any more.
  auto stopped = [weak = weak_from_this(), ticket] {
    if (auto self = weak.lock())
      self->postToMain([ticket](HostModel& model) {
        if (model.cleanupTicket_ == ticket) model.finishCleanup();
      });
  };
  if (pipeline)
    pipeline->stop(std::move(stopped));
  else
    stopped();
}

void HostModel::finishCleanup() {
  if (!cleaningUp_) return;
  Changes changes(*this);
  cleaningUp_ = false;
  restoreLeases(std::exchange(retiringVirtualDisplay_, nullptr));
  returnFreeMemory();
  if (auto then = std::exchange(afterCleanup_, nullptr)) then(*this);
  releaseListenerWhenIdle();
}

void HostModel::releaseListenerWhenIdle() {
  if (listener_ && !channel_ && !cleaningUp_) listener_->setChannelHeld(false);
}

void HostModel::endWithError(const std::string& text) {
  closeChannel();
  endSession();
  state_.status = text;
  state_.lastError = text;
  writeDiagnostics();
}

void HostModel::endSession() {
  Changes changes(*this);
  // Before the session's buffers go, so that the heaps they free shrink with them.
  stopKeepingFrameBuffers();
  dropFileTransfers();
  approvalDeadline_.cancel();
  approvalDeadline_ = {};
  captureDeadline_.cancel();
  captureDeadline_ = {};
  if (media_) media_->close();
  media_.reset();
  mediaRoute_->set(nullptr);

  const auto ended = logContext("session-ended");
  generation_ = Uuid::random();

  channel_.reset();
  hello_.reset();
  state_.pendingName.reset();
  state_.active = false;
  cursorSync_->stop();
  collaborators_.injector->releaseAll();
  collaborators_.remoteWindows->reset();
  clipboardSync_->stop();
  metricsTimer_.cancel();
  metricsTimer_ = {};
  activity_.reset();

  auto pipeline = std::move(pipeline_);
  pipeline_.reset();
  auto virtualDisplay = std::move(virtualDisplay_);
  virtualDisplay_.reset();
  if (pipeline) {
    retireCapture(std::move(pipeline), std::move(virtualDisplay), nullptr);
  } else if (!cleaningUp_) {
    restoreLeases(std::move(virtualDisplay));
    returnFreeMemory();
  }

  releaseListenerWhenIdle();
  state_.status = state_.running ? sessionEndedText : stoppedText;
  writeDiagnostics();
  platform_.log->record(LogLevel::info, "Session ended; held input released", ended);
}

void HostModel::stopHost() {
  Changes changes(*this);
  if (listener_) {
    listener_->setStateHandler(nullptr);
    listener_->cancel();
    listener_.reset();
  }
  state_.running = false;
  // The leases go back as the session ends, or once a capture still stopping has stopped.
  closeChannel();
  endSession();
  state_.pairingCode.clear();
}

}  // namespace orvel
