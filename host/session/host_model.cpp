// Creation, the switches, the display list, permissions, pairing and diagnostics.
#include "host/session/host_model.hpp"

#include "core/files/file_transfer_message.hpp"
#include "core/security/credential_store.hpp"
#include "core/security/pairing_secret.hpp"
#include "host/diagnostics/host_diagnostics.hpp"

namespace orvel {

std::shared_ptr<HostModel> HostModel::create(Dependencies dependencies) {
  auto model = std::shared_ptr<HostModel>(new HostModel(std::move(dependencies)));
  Changes changes(*model);
  model->makeSyncs();
  model->platform_.capture->watchConsent([weak = std::weak_ptr(model)](bool waiting) {
    if (auto self = weak.lock())
      self->postToMain([waiting](HostModel& host) { host.desktopAsking(waiting); });
  });
  model->refreshDisplays();
  model->refreshPermissions();
  return model;
}

HostModel::HostModel(Dependencies dependencies)
    : platform_(std::move(dependencies.platform)),
      collaborators_(std::move(dependencies.collaborators)),
      main_(std::move(dependencies.main)),
      clock_(dependencies.clock ? std::move(dependencies.clock) : SystemClock::shared()),
      credentials_(std::move(dependencies.credentials)),
      launchOptions_(dependencies.launchOptions),
      makeListener_(std::move(dependencies.makeListener)),
      makePipeline_(std::move(dependencies.makePipeline)),
      makeMedia_(std::move(dependencies.makeMedia)),
      makeFileQueue_(std::move(dependencies.makeFileQueue)),
      freeSpace_(dependencies.freeSpace ? std::move(dependencies.freeSpace) : availableSpace),
      diagnosticsQueue_(std::move(dependencies.diagnosticsQueue)),
      metrics_(std::make_shared<SessionMetrics>(clock_)) {
  auto& settings = *platform_.settings;
  state_.unattended = settings.boolValue(settingsKey::unattended).value_or(false);
  state_.useVirtualDisplay = settings.boolValue(settingsKey::useVirtualDesktop).value_or(false);
  state_.selectedDisplay = platform_.displays->mainDisplay();
  state_.desktopSummary = platform_.description;
  for (const auto& absent : platform_.absent)
    state_.desktopSummary += (state_.desktopSummary.empty() ? "" : "\n") + absent;
  lastClientMessage_ = clock_->monotonicNanos();
  published_ = state_;
}

void HostModel::makeSyncs() {
  const std::weak_ptr<HostModel> weak = weak_from_this();
  // Sent only while streaming: a display-profile restart keeps the timers but is not active.
  auto sender = [weak](MessageKind kind) {
    return [weak, kind](Bytes payload) {
      auto self = weak.lock();
      if (self && self->state_.active) self->send(kind, std::move(payload));
    };
  };
  clipboardSync_ = std::make_shared<ClipboardSync>(platform_.pasteboard, main_);
  clipboardSync_->onSend = sender(MessageKind::clipboard);
  clipboardSync_->isEnabled = [weak] {
    auto self = weak.lock();
    return self && self->state_.active && self->state_.clipboardEnabled;
  };
  cursorSync_ = std::make_shared<CursorSync>(platform_.cursor, main_, metrics_);
  cursorSync_->onSend = sender(MessageKind::cursor);
}

void HostModel::postToMain(std::function<void(HostModel&)> work) {
  main_->post([weak = weak_from_this(), work = std::move(work)] {
    if (auto self = weak.lock()) {
      Changes changes(*self);
      work(*self);
    }
  });
}

void HostModel::postForGeneration(const Uuid& generation, std::function<void(HostModel&)> work) {
  postToMain([generation, work = std::move(work)](HostModel& model) {
    if (model.isCurrent(generation)) work(model);
  });
}

void HostModel::publish() {
  if (state_ == published_) return;
  published_ = state_;
  if (onChange) onChange();
}

void HostModel::setBindAddress(std::string address) {
  Changes changes(*this);
  state_.bindAddress = std::move(address);
}

void HostModel::setAllowLocalNetwork(bool on) {
  Changes changes(*this);
  state_.allowLocalNetwork = on;
}

void HostModel::setUnattended(bool on) {
  Changes changes(*this);
  state_.unattended = on;
  platform_.settings->setBool(settingsKey::unattended, on);
}

void HostModel::setUseVirtualDisplay(bool on) {
  Changes changes(*this);
  state_.useVirtualDisplay = on;
  platform_.settings->setBool(settingsKey::useVirtualDesktop, on);
}

void HostModel::setMatchMonitor(bool on) {
  Changes changes(*this);
  state_.matchMonitor = on;
}

void HostModel::setPreferLowLatencyEncoder(bool on) {
  Changes changes(*this);
  state_.preferLowLatencyEncoder = on;
}

void HostModel::setAllowInput(bool on) {
  Changes changes(*this);
  state_.allowInput = on;
  // The releases the client sends from now on are dropped with the rest of its input.
  if (!on) collaborators_.injector->releaseAll();
}

void HostModel::setClipboardEnabled(bool on) {
  Changes changes(*this);
  state_.clipboardEnabled = on;
}

void HostModel::setFileTransferEnabled(bool on) {
  Changes changes(*this);
  state_.fileTransferEnabled = on;
  if (!state_.active || !hello_ || hello_->fileTransfer != true) return;
  // Tells the client at once, so it can offer files without reconnecting.
  FileTransferMessage capability(FileTransferMessage::Action::capability, Uuid::random());
  capability.enabled = on;
  sendFileTransfer(capability);
  if (!on)
    postToMain([](HostModel& model) {
      if (model.fileTransfers_) model.fileTransfers_->cancel(fileTransferTurnedOffText);
    });
}

void HostModel::setSelectedDisplay(DisplayId display) {
  Changes changes(*this);
  state_.selectedDisplay = display;
}

void HostModel::refreshDisplays() {
  Changes changes(*this);
  auto ids = platform_.displays->activeDisplays();
  // An empty answer means the desktop could not be read; keep what was shown.
  if (ids.empty()) return;
  if (ids.size() > Displays::maximumDisplays) ids.resize(Displays::maximumDisplays);
  std::vector<DisplayOption> options;
  options.reserve(ids.size());
  for (auto id : ids) {
    const auto size = platform_.displays->pixelSize(id).value_or(PixelSize{});
    options.push_back({id, "Display " + std::to_string(id) + " · " + std::to_string(size.width) +
                               " × " + std::to_string(size.height)});
  }
  state_.displays = std::move(options);
}

void HostModel::refreshPermissions() {
  Changes changes(*this);
  state_.permissionSummary = permissionSummary(*platform_.permissions);
}

void HostModel::requestScreenRecording() {
  Changes changes(*this);
  platform_.permissions->requestScreenRecording();
  refreshPermissions();
}

void HostModel::requestAccessibility() {
  Changes changes(*this);
  platform_.permissions->accessibility(true);
  refreshPermissions();
}

std::optional<Bytes> HostModel::loadOrCreateSecret() {
  auto secret = CredentialStore::load(CredentialStore::hostAccount, *credentials_);
  if (secret && secret->size() == PairingSecret::length) return secret;
  try {
    auto fresh = PairingSecret::generate();
    CredentialStore::save(fresh, CredentialStore::hostAccount, *credentials_);
    return fresh;
  } catch (const OrvelError& error) {
    state_.lastError = error.errorDescription();
    state_.status = state_.lastError;
    return std::nullopt;
  }
}

void HostModel::revokePairing() {
  Changes changes(*this);
  setUnattended(false);
  stopHost();
  try {
    const auto secret = PairingSecret::generate();
    CredentialStore::save(secret, CredentialStore::hostAccount, *credentials_);
    state_.status = pairingRevokedText;
  } catch (const OrvelError& error) {
    state_.status = error.errorDescription();
  }
}

LogContext HostModel::logContext(const char* event) const {
  return {event, generation_.text(), hello_ ? hello_->name : std::string()};
}

void HostModel::log(LogLevel level, const char* event, std::string_view message) {
  platform_.log->record(level, message, logContext(event));
}

void HostModel::writeDiagnostics() {
  refreshPermissions();
  HostDiagnostics d;
  d.status = state_.status;
  d.lastError = state_.lastError;
  d.selectedDisplay = state_.selectedDisplay;
  d.captureDisplay = HostDiagnostics::captureDisplayOf(
      pipeline_ ? std::optional(pipeline_->displayID()) : std::nullopt,
      virtualDisplay_ ? std::optional(virtualDisplay_->displayID()) : std::nullopt,
      state_.selectedDisplay);
  d.virtualDisplay = virtualDisplay_ != nullptr;
  if (auto mode = platform_.displays->currentMode(d.captureDisplay)) {
    d.modeWidth = mode->width;
    d.modeHeight = mode->height;
  }
  d.hello = hello_;
  d.displayResult = state_.displayStatus;
  if (pipeline_)
    if (auto pacer = pipeline_->pacer()) d.pacingTargetFPS = pacer->currentTarget();
  d.active = state_.active;
  d.frames = state_.frames;
  d.drops = state_.drops;
  d.permissions = state_.permissionSummary;
  d.interactiveNetwork = launchOptions_.interactiveNetwork;
  d.metrics = metrics_->snapshot();
  // The atomic write syncs to disk; that wait must not hold up input on the main executor.
  if (!diagnosticsQueue_) return writeHostDiagnostics(*platform_.folders, d);
  diagnosticsQueue_->post(
      [folders = platform_.folders, d = std::move(d)] { writeHostDiagnostics(*folders, d); });
}

}  // namespace orvel
