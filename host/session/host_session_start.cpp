// From approval to the first frame: the display to capture and its fitting, the capture
// start with its deadline, the accepted reply, datagram media, and the one-second tick.
#include <algorithm>
#include <cmath>

#include "core/media/media_feedback.hpp"
#include "host/media/packet_path.hpp"
#include "host/session/host_model.hpp"

namespace orvel {

// One run of the capture start, from approveSession to the accepted reply.
struct HostModel::StartTask {
  SessionHello hello;
  std::shared_ptr<CapturePipeline> pipeline;
  DisplayId box = 0;  // the display finally captured
  bool lowLatency = true;
  Uuid generation;
};

namespace {

std::string sizeText(const SessionHello& hello) {
  return std::to_string(hello.width) + " × " + std::to_string(hello.height);
}

}  // namespace

void HostModel::approveSession() {
  Changes changes(*this);
  if (!hello_ || pipeline_ || cleaningUp_) return;
  const SessionHello hello = *hello_;
  const auto mainDisplay = platform_.displays->mainDisplay();
  if (hello.mirrorsMain() && platform_.displays->isAsleep(mainDisplay))
    return refuseSession(mainDisplayAsleepText);

  state_.lastError.clear();
  approvalDeadline_.cancel();
  approvalDeadline_ = {};
  state_.pendingName.reset();
  state_.status = startingText;

  auto pipeline = makePipeline_(metrics_);
  const std::weak_ptr<SecureChannel> weakChannel = channel_;
  pipeline->canEncode = [weakChannel] {
    auto channel = weakChannel.lock();
    return channel && channel->isVideoReady();
  };
  pipeline->onPacket = [path = PacketPath(metrics_, mediaRoute_, weakChannel, pipeline, clock_)](
                           VideoPacket packet, double encodeMilliseconds) {
    path.send(packet, encodeMilliseconds);
  };
  pipeline->onDrop = [metrics = metrics_] { metrics->increment("capture_admission_drops"); };
  pipeline->onError = [weak = weak_from_this(), generation = generation_](const std::string& text) {
    if (auto self = weak.lock())
      self->postForGeneration(generation, [text](HostModel& model) { model.endWithError(text); });
  };
  pipeline_ = pipeline;

  if (hello.mirrorsMain()) state_.selectedDisplay = mainDisplay;

  auto task = std::make_shared<StartTask>();
  task->hello = hello;
  task->pipeline = pipeline;
  task->generation = generation_;
  if (state_.useVirtualDisplay && hello.mirrorMain == false) {
    // A separate desktop of exactly the client's size.
    auto created = platform_.virtualDisplays->create(static_cast<int>(hello.width),
                                                     static_cast<int>(hello.height));
    if (auto* reason = std::get_if<std::string>(&created)) return endWithError(*reason);
    virtualDisplay_ = std::move(std::get<std::unique_ptr<VirtualDisplayLease>>(created));
    task->box = virtualDisplay_->displayID();
    state_.displayStatus =
        "Monitor-sized virtual desktop: " + sizeText(hello) + " · experimental private API";
  } else {
    task->box = state_.selectedDisplay;
    if (state_.matchMonitor || hello.fillMonitor == true)
      state_.displayStatus =
          collaborators_.displayLease->apply(task->box, hello.width, hello.height);
  }

  writeDiagnostics();
  task->lowLatency = state_.preferLowLatencyEncoder;

  captureDeadline_.cancel();
  captureDeadline_ = main_->postAfter(
      captureTimeout,
      [weak = weak_from_this(), weakPipeline = std::weak_ptr(pipeline), generation = generation_] {
        auto self = weak.lock();
        if (!self || !self->isCurrent(generation)) return;
        auto started = weakPipeline.lock();
        if (!started || started != self->pipeline_ || self->state_.active) return;
        Changes scope(*self);
        self->endWithError(captureTimeoutText);
      });

  postForGeneration(task->generation, [task](HostModel& model) { model.fitDisplay(task); });
}

void HostModel::desktopAsking(bool waiting) {
  // Only a start still waiting for its capture shows it.
  if (!pipeline_ || state_.active) return;
  if (waiting && state_.status == startingText) {
    state_.status = askingDesktopText;
    log(LogLevel::info, "desktop-asking", "The desktop asks its user to allow sharing the screen");
  } else if (!waiting && state_.status == askingDesktopText) {
    state_.status = startingText;
  }
}

bool HostModel::fitsHello(DisplayId display, const SessionHello& hello) {
  const auto bounds = platform_.displays->bounds(display);
  if (!bounds || bounds->size.height <= 0 || hello.height < 1) return false;
  const double shown = bounds->size.width / bounds->size.height;
  const double asked = static_cast<double>(hello.width) / static_cast<double>(hello.height);
  return std::abs(shown - asked) <= aspectTolerance;
}

void HostModel::waitUntilOnline(DisplayId display, const Uuid& generation, int checksLeft,
                                std::function<void(HostModel&)> then) {
  const auto online = platform_.displays->onlineDisplays();
  if (std::find(online.begin(), online.end(), display) != online.end()) return then(*this);
  main_->postAfter(onlineCheckInterval, [weak = weak_from_this(), display, generation, checksLeft,
                                         then = std::move(then)]() mutable {
    auto self = weak.lock();
    if (!self) return;
    Changes changes(*self);
    // After the last check the task goes on whether or not the display came.
    if (checksLeft <= 1) return then(*self);
    self->waitUntilOnline(display, generation, checksLeft - 1, std::move(then));
  });
}

void HostModel::fitDisplay(std::shared_ptr<StartTask> task) {
  if (virtualDisplay_ && task->box == virtualDisplay_->displayID()) {
    waitUntilOnline(task->box, task->generation, onlineChecks, [task](HostModel& model) {
      if (!model.isCurrent(task->generation)) return;
      model.collaborators_.arrangementLease->apply(task->box);
      model.state_.displayStatus = "Separate Mac desktop · " + sizeText(task->hello);
      model.startCapture(task);
    });
    return;
  }
  if (task->hello.mirrorsMain()) return fitMainDisplay(task);
  startCapture(task);
}

void HostModel::fitMainDisplay(std::shared_ptr<StartTask> task) {
  const auto& hello = task->hello;
  if (hello.fillMonitor != true || fitsHello(task->box, hello) || !state_.useVirtualDisplay)
    return finishMainFitting(task);

  // The main display's proportions differ: try a display of the client's shape beside it.
  auto created = platform_.virtualDisplays->create(static_cast<int>(hello.width),
                                                   static_cast<int>(hello.height));
  auto* lease = std::get_if<std::unique_ptr<VirtualDisplayLease>>(&created);
  if (!lease) return finishMainFitting(task);
  std::shared_ptr<VirtualDisplayLease> virtualDisplay = std::move(*lease);
  virtualDisplay_ = virtualDisplay;
  const auto virtualID = virtualDisplay->displayID();
  waitUntilOnline(
      virtualID, task->generation, onlineChecks,
      [task, virtualDisplay, virtualID](HostModel& model) {
        if (!model.isCurrent(task->generation)) {
          virtualDisplay->invalidate();
          return;
        }
        auto& c = model.collaborators_;
        if (c.mirrorLease->apply(task->box, virtualID) && model.fitsHello(virtualID, task->hello)) {
          task->box = virtualID;
          return model.finishMainFitting(task);
        }
        c.mirrorLease->restore();
        auto& displays = *model.platform_.displays;
        c.windowLease->record(displays.bounds(task->box).value_or(Rect{}));
        const bool arranged = c.arrangementLease->apply(virtualID) &&
                              displays.mainDisplay() == virtualID &&
                              c.windowLease->fit(displays.bounds(virtualID).value_or(Rect{}));
        if (arranged) {
          task->box = virtualID;
        } else {
          c.windowLease->restore();
          c.arrangementLease->restore();
          virtualDisplay->invalidate();
          model.virtualDisplay_.reset();
        }
        model.finishMainFitting(task);
      });
}

void HostModel::finishMainFitting(std::shared_ptr<StartTask> task) {
  state_.displayStatus = fitsHello(task->box, task->hello)
                             ? std::string(fittedText)
                             : "Main desktop · proportional borders (" +
                                   collaborators_.mirrorLease->lastResult() + ")";
  startCapture(task);
}

void HostModel::startCapture(std::shared_ptr<StartTask> task) {
  task->pipeline->start(task->hello, task->box, task->lowLatency,
                        [weak = weak_from_this(), task](CapturePipeline::StartResult result) {
                          auto self = weak.lock();
                          if (!self) {
                            task->pipeline->stop([] {});
                            return;
                          }
                          self->postToMain([task, result = std::move(result)](HostModel& model) {
                            model.captureStarted(task, result);
                          });
                        });
}

void HostModel::captureFailed(const Uuid& generation, const std::string& description) {
  if (!isCurrent(generation)) return;
  endWithError(description);
  log(LogLevel::error, "capture-failed", "Capture failed: " + description);
}

void HostModel::captureStarted(std::shared_ptr<StartTask> task,
                               CapturePipeline::StartResult result) {
  if (auto* error = std::get_if<std::string>(&result))
    return captureFailed(task->generation, *error);
  auto info = std::get<SessionInfo>(std::move(result));
  info.displayResult = state_.displayStatus;
  info.localPointer = task->hello.localPointer == true;
  info.mediaOffer.reset();

  if (!isCurrent(task->generation) || task->pipeline != pipeline_) {
    // The session ended while capture was starting: nothing is sent for it.
    task->pipeline->stop([] {});
    return;
  }
  const auto& hello = *hello_;
  if (hello.mediaDatagrams == true) startMedia();
  captureDeadline_.cancel();
  captureDeadline_ = {};
  collaborators_.injector->setDisplay(pipeline_->displayID());
  activity_ = platform_.power->beginActivity(activityReason);
  state_.active = true;
  state_.status = "Streaming " + std::to_string(info.width) + " × " + std::to_string(info.height) +
                  " · H.264 · TLS 1.2 PSK";
  info.fileTransfer = hello.fileTransfer == true && state_.fileTransferEnabled;
  setUpFileTransfers();
  if (channel_) {
    try {
      channel_->send(WireMessage::json(MessageKind::accepted, info));
    } catch (const JsonError& error) {
      return captureFailed(task->generation, error.what());
    }
  }
  clipboardSync_->start();
  metricsTimer_.cancel();
  metricsTimer_ = main_->repeatEvery(metricsInterval, [weak = weak_from_this()] {
    if (auto self = weak.lock()) {
      Changes changes(*self);
      self->metricsTick();
    }
  });
  cursorSync_->start(platform_.displays->bounds(pipeline_->displayID()).value_or(Rect{}),
                     hello.localPointer == true);
  log(LogLevel::info, "capture-started", "Locally approved capture started");
  if (const auto encoder = pipeline_->encoderDescription(); !encoder.empty())
    log(LogLevel::info, "encoder-opened", "Encoder: " + encoder);
  writeDiagnostics();
}

void HostModel::startMedia() {
  try {
    auto media = makeMedia_ ? makeMedia_() : nullptr;
    if (!media) throw std::runtime_error("datagram video is unavailable");
    media_ = media;
    mediaRoute_->set(media);
    media->onSent = [metrics = metrics_] { metrics->increment("datagram_sent_frames"); };
    media->onFailure = [weakChannel = std::weak_ptr(channel_)] {
      if (auto channel = weakChannel.lock())
        channel->send(WireMessage(MessageKind::mediaFallback, {}));
    };
    // The offer hops to the main executor so that it always follows accepted.
    media->listen(state_.bindAddress,
                  [weak = weak_from_this(), generation = generation_](MediaOffer offer) {
                    if (auto self = weak.lock())
                      self->postForGeneration(generation, [offer](HostModel& model) {
                        if (!model.channel_) return;
                        try {
                          model.channel_->send(WireMessage::json(MessageKind::mediaOffer, offer));
                        } catch (const JsonError&) {
                        }
                      });
                  });
  } catch (const std::exception&) {
    if (media_) media_->close();
    media_.reset();
    mediaRoute_->set(nullptr);
    metrics_->increment("media_fallbacks");
  }
}

void HostModel::mediaFallback() {
  if (media_) media_->close();
  media_.reset();
  mediaRoute_->set(nullptr);
  if (pipeline_) pipeline_->recoverKeyframe();
}

void HostModel::mediaFeedback(const WireMessage& message) {
  MediaFeedback feedback;
  try {
    feedback = message.decode<MediaFeedback>();
  } catch (const JsonError&) {
    return;
  }
  if (!feedback.isValid()) return;
  std::int64_t frameRate = 60;
  if (pipeline_) {
    pipeline_->applyFeedback(feedback);
    if (auto pacer = pipeline_->pacer()) frameRate = pacer->currentTarget();
  }
  media_->applyFeedback(feedback, frameRate);
  if (feedback.mediaRTTMS) metrics_->observe("media_round_trip_ms", *feedback.mediaRTTMS);
}

void HostModel::metricsTick() {
  if (!state_.active) return;
  if (clock_->monotonicNanos() - lastClientMessage_ > silenceLimitNanos) {
    closeChannel();
    endSession();
    state_.status = timedOutText;
  } else {
    const auto snapshot = metrics_->snapshot();
    auto counter = [&](const char* name) -> std::int64_t {
      auto it = snapshot.counters.find(name);
      return it == snapshot.counters.end() ? 0 : static_cast<std::int64_t>(it->second);
    };
    state_.frames = counter("encoded_frames");
    state_.drops = counter("capture_admission_drops");
    auto encode = snapshot.milliseconds.find("encode_ms");
    state_.encodeMS = encode == snapshot.milliseconds.end() ? 0 : encode->second.median;
  }
  writeDiagnostics();
}

}  // namespace orvel
