#pragma once
// The host's one way to send a video frame: through the current DatagramVideo when there is
// one, else (or when that path is unusable) as a `video` message on the control channel.
// Thread-safe: one mutex guards only the held path and is released before sending.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "core/media/datagram_video.hpp"
#include "core/security/secure_channel.hpp"

namespace orvel {

class MediaRoute {
 public:
  void set(std::shared_ptr<DatagramVideo> media);

  // completion(true) once the frame went out on either path; (false) when the datagram path
  // was busy (the frame is dropped, never queued) or the channel refused it. When the
  // datagram path is unavailable and no channel is given, completion is never called.
  void send(std::shared_ptr<const Bytes> frame, std::uint64_t sequence,
            std::shared_ptr<SecureChannel> fallback, std::function<void(bool)> completion);
  // The same for a frame the caller gives up: on the channel it goes out without a copy.
  void send(Bytes frame, std::uint64_t sequence, std::shared_ptr<SecureChannel> fallback,
            std::function<void(bool)> completion);

 private:
  std::mutex lock_;
  std::shared_ptr<DatagramVideo> media_;  // guarded by lock_
};

}  // namespace orvel
