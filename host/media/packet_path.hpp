#pragma once
// The way of one encoded frame from the encoder to the network: encoded once into its binary
// record, counted, sent through the media route (datagrams or the control channel), and on
// completion measured from the encoder's start to the socket and fed back to the pipeline's pacer.
// Threading: send runs on the encoder's output thread and its completion on the route's
// queues; it touches only the metrics, the route, the channel's send and the pipeline's
// thread-safe operations, and never waits for the main executor.
#include <memory>

#include "core/media/media_route.hpp"
#include "core/metrics/session_metrics.hpp"
#include "core/protocol/video_packet.hpp"
#include "core/runtime/clock.hpp"
#include "core/security/secure_channel.hpp"
#include "host/capture/capture_pipeline.hpp"

namespace orvel {

class PacketPath {
 public:
  PacketPath(std::shared_ptr<SessionMetrics> metrics, std::shared_ptr<MediaRoute> route,
             std::weak_ptr<SecureChannel> channel, std::weak_ptr<CapturePipeline> pipeline,
             std::shared_ptr<const Clock> clock);

  void send(const VideoPacket& packet, double encodeMilliseconds) const;

 private:
  // What a send's completion needs; it holds nothing that owns the sender, so a completion
  // parked in a closed sender keeps no cycle alive.
  struct Completion;
  std::shared_ptr<MediaRoute> route_;
  std::weak_ptr<SecureChannel> channel_;
  std::shared_ptr<const Completion> completion_;
};

}  // namespace orvel
