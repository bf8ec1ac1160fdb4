#include "host/sync/clipboard_sync.hpp"

#include <string>

#include "core/runtime/graphemes.hpp"

namespace orvel {

ClipboardSync::ClipboardSync(std::shared_ptr<Pasteboard> pasteboard, std::shared_ptr<Executor> main)
    : pasteboard_(std::move(pasteboard)), main_(std::move(main)) {}

ClipboardSync::~ClipboardSync() {
  timer_.cancel();
}

void ClipboardSync::start() {
  ++session_;
  reading_ = false;
  count_ = pasteboard_->changeCount();
  timer_.cancel();
  timer_ = main_->repeatEvery(pollInterval, [weak = weak_from_this()] {
    if (const auto self = weak.lock()) self->poll();
  });
}

void ClipboardSync::stop() {
  ++session_;
  reading_ = false;
  timer_.cancel();
}

void ClipboardSync::receive(ByteView payload) {
  if (payload.size() > maximumTextBytes) return;
  const std::string text = textOf(payload);
  if (!isValidUtf8(text)) return;
  pasteboard_->writeText(text);
  count_ = pasteboard_->changeCount();
}

void ClipboardSync::noteOwnChange() {
  count_ = pasteboard_->changeCount();
}

void ClipboardSync::poll() {
  // While the switch is off changes are not even recorded, so turning it on sends the latest.
  if (!isEnabled || !isEnabled()) return;
  // A change seen meanwhile is read once this read is answered.
  if (reading_) return;
  const std::int64_t count = pasteboard_->changeCount();
  if (count == count_) return;
  count_ = count;
  reading_ = true;
  pasteboard_->readText(maximumTextBytes, [weak = weak_from_this(), main = main_,
                                           session = session_](std::optional<std::string> text) {
    main->post([weak, session, text = std::move(text)]() mutable {
      if (const auto self = weak.lock()) self->take(session, std::move(text));
    });
  });
}

void ClipboardSync::take(std::uint64_t session, std::optional<std::string> text) {
  if (session != session_) return;
  reading_ = false;
  if (!isEnabled || !isEnabled()) return;
  if (!text || text->size() > maximumTextBytes) return;
  if (onSend) onSend(bytesOf(*text));
}

}  // namespace orvel
