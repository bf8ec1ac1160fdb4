// One file-transfer session per approved session: routing the client's fileTransfer messages,
// "Paste from Mac" from the desktop's file clipboard, and the transfer's events shown to the
// user and put on the clipboard.
#include "host/files/progress_gate.hpp"
#include "host/session/host_model.hpp"

namespace orvel {

std::filesystem::path HostModel::receiveFolder() const {
  return platform_.folders->downloads() / receiveFolderName;
}

void HostModel::sendFileTransfer(const FileTransferMessage& message) {
  if (!channel_) return;
  try {
    channel_->send(message.wire());
  } catch (const std::exception& error) {
    log(LogLevel::error, "file-transfer-failed",
        std::string("File transfer message not sent: ") + error.what());
  }
}

void HostModel::dropFileTransfers() {
  // reset posts onto the session's own queue; nothing else is called on it afterwards. A
  // transfer cut short leaves its own folder behind, empty: remove it once the reset is done.
  if (auto old = std::move(fileTransfers_))
    old->reset([folder = receiveFolder()] { removeEmptyTransferFolders(folder); });
  fileTransfers_.reset();
}

void HostModel::setUpFileTransfers() {
  dropFileTransfers();
  const Uuid generation = generation_;
  const std::weak_ptr<HostModel> weak = weak_from_this();
  auto transmit = [weak, generation](WireMessage message) {
    auto self = weak.lock();
    if (!self) return;
    self->postForGeneration(generation, [message = std::move(message)](HostModel& model) {
      if (model.state_.active && model.hello_ && model.hello_->fileTransfer == true &&
          model.channel_)
        model.channel_->send(message);
    });
  };
  // Runs on the session's queue: only the progress that changes the shown percent hops over.
  auto report = [weak, generation,
                 gate = std::make_shared<ProgressGate>()](FileTransferEvent event) {
    if (auto* progress = event.as<FileTransferEvent::Progress>())
      if (!gate->admit(progress->name, progress->done, progress->total)) return;
    auto self = weak.lock();
    if (!self) return;
    self->postForGeneration(generation, [reported = std::move(event)](HostModel& model) {
      if (model.state_.active) model.handleFileEvent(reported);
    });
  };
  fileTransfers_ = FileTransferSession::create(makeFileQueue_ ? makeFileQueue_() : main_,
                                               receiveFolder(), fileTransferTimeoutSeconds,
                                               std::move(transmit), std::move(report));
}

void HostModel::handleFileTransfer(const WireMessage& message) {
  if (message.payload.size() > maximumFileTransferPayload) return;
  FileTransferMessage request;
  try {
    request = FileTransferMessage::decode(message.payload);
  } catch (const std::exception&) {
    return;
  }
  if (!state_.fileTransferEnabled) {
    FileTransferMessage refusal(FileTransferMessage::Action::error, request.id);
    refusal.reason = fileTransferDisabledText;
    return sendFileTransfer(refusal);
  }
  if (request.action == FileTransferMessage::Action::requestClipboard)
    return serveFileClipboard(request.id);
  if (fileTransfers_) fileTransfers_->receive(message);
}

void HostModel::serveFileClipboard(const Uuid& request) {
  // Only one file is ever offered, so a longer list is no answer. The answer comes from the
  // pasteboard's own thread and is taken by this session only.
  platform_.pasteboard->readFiles(1, [weak = weak_from_this(), generation = generation_, request](
                                         std::optional<std::vector<std::filesystem::path>> files) {
    auto self = weak.lock();
    if (!self) return;
    self->postForGeneration(generation, [request, files = std::move(files)](HostModel& model) {
      if (files && files->size() == 1) {
        if (model.fileTransfers_) model.fileTransfers_->send(files->front(), request);
        return;
      }
      FileTransferMessage refusal(FileTransferMessage::Action::error, request);
      refusal.reason = copyOneFileText;
      model.sendFileTransfer(refusal);
    });
  });
}

void HostModel::handleFileEvent(const FileTransferEvent& event) {
  if (!fileTransfers_) return;
  if (auto* offered = event.as<FileTransferEvent::Offered>()) {
    if (!state_.fileTransferEnabled) return fileTransfers_->cancel(fileTransferOffText);
    // A paired client must not be able to fill the disk.
    if (auto refusal =
            spaceRefusal(offered->offer.name, offered->offer.size, freeSpace_(receiveFolder()))) {
      state_.fileTransferStatus = *refusal;
      return fileTransfers_->cancel(*refusal);
    }
    return fileTransfers_->accept(offered->offer.id);
  }
  if (auto* progress = event.as<FileTransferEvent::Progress>()) {
    state_.fileTransferStatus =
        progress->name + " · " +
        std::to_string(ProgressGate::percent(progress->done, progress->total)) + "%";
    return;
  }
  if (auto* received = event.as<FileTransferEvent::Received>()) {
    state_.receivedFile = received->location;
    state_.fileTransferStatus = receivedText;
    platform_.pasteboard->writeFiles({received->location});
    // Our own change: the clipboard poll must not send it to the client as text.
    clipboardSync_->noteOwnChange();
    return;
  }
  if (auto* sent = event.as<FileTransferEvent::Sent>()) {
    state_.fileTransferStatus = "Sent " + sent->name + " to iPad.";
    return;
  }
  if (auto* failed = event.as<FileTransferEvent::Failed>()) {
    state_.fileTransferStatus = failed->reason;
    removeEmptyTransferFolders(receiveFolder());
  }
}

}  // namespace orvel
