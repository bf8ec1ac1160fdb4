#include "core/media/media_route.hpp"

namespace orvel {

namespace {

void sendOnChannel(const std::shared_ptr<SecureChannel>& channel, const Bytes& frame,
                   std::function<void(bool)> completion) {
  channel->send(WireMessage(MessageKind::video, frame), std::move(completion));
}

}  // namespace

void MediaRoute::set(std::shared_ptr<DatagramVideo> media) {
  std::lock_guard guard(lock_);
  media_ = std::move(media);
}

void MediaRoute::send(std::shared_ptr<const Bytes> frame, std::uint64_t sequence,
                      std::shared_ptr<SecureChannel> fallback,
                      std::function<void(bool)> completion) {
  std::shared_ptr<DatagramVideo> media;
  {
    std::lock_guard guard(lock_);
    media = media_;
  }
  if (!media) {
    if (fallback) sendOnChannel(fallback, *frame, std::move(completion));
    return;
  }
  media->send(frame, sequence,
              [frame, fallback = std::move(fallback),
               completion = std::move(completion)](MediaSendResult result) mutable {
                switch (result) {
                  case MediaSendResult::sent:
                    if (completion) completion(true);
                    return;
                  case MediaSendResult::busy:
                    if (completion) completion(false);
                    return;
                  case MediaSendResult::unavailable:
                    if (fallback) sendOnChannel(fallback, *frame, std::move(completion));
                    return;
                }
              });
}

void MediaRoute::send(Bytes frame, std::uint64_t sequence, std::shared_ptr<SecureChannel> fallback,
                      std::function<void(bool)> completion) {
  bool hasMedia = false;
  {
    std::lock_guard guard(lock_);
    hasMedia = media_ != nullptr;
  }
  if (hasMedia) {
    send(std::make_shared<const Bytes>(std::move(frame)), sequence, std::move(fallback),
         std::move(completion));
    return;
  }
  if (fallback)
    fallback->send(WireMessage(MessageKind::video, std::move(frame)), std::move(completion));
}

}  // namespace orvel
