#include "host/media/packet_path.hpp"

#include <algorithm>

namespace orvel {

struct PacketPath::Completion {
  std::shared_ptr<SessionMetrics> metrics;
  std::weak_ptr<CapturePipeline> pipeline;
  std::shared_ptr<const Clock> clock;

  // encodeStart: when the encoder took the frame (the packet's capture time is the grab's);
  // handedOver: when the packet came to the route.
  void completed(bool sent, std::uint64_t encodeStart, std::uint64_t handedOver) const {
    metrics->increment(sent ? "sent_frames" : "transport_drops");
    auto current = pipeline.lock();
    if (sent) {
      const auto now = clock->monotonicNanos();
      if (now >= handedOver) metrics->increment("send_us", (now - handedOver) / 1000);
      const double milliseconds =
          now >= encodeStart ? static_cast<double>(now - encodeStart) / 1'000'000.0 : 0.0;
      metrics->observe("encode_to_socket_ms", milliseconds);
      if (current)
        if (auto pacer = current->pacer()) pacer->recordServiceTime(milliseconds);
    }
    if (current) current->noteTransport(sent);
  }
};

PacketPath::PacketPath(std::shared_ptr<SessionMetrics> metrics, std::shared_ptr<MediaRoute> route,
                       std::weak_ptr<SecureChannel> channel,
                       std::weak_ptr<CapturePipeline> pipeline, std::shared_ptr<const Clock> clock)
    : route_(std::move(route)),
      channel_(std::move(channel)),
      completion_(std::make_shared<const Completion>(
          Completion{std::move(metrics), std::move(pipeline), std::move(clock)})) {}

void PacketPath::send(const VideoPacket& packet, double encodeMilliseconds) const {
  // The encoder hands the packet over as soon as it has timed it.
  const auto now = completion_->clock->monotonicNanos();
  const auto encoding = static_cast<std::uint64_t>(std::max(0.0, encodeMilliseconds) * 1e6);
  const std::uint64_t encodeStart = now >= encoding ? now - encoding : 0;
  Bytes data;
  try {
    data = packet.encoded();
  } catch (const OrvelError&) {
    // The encoder never makes such a packet; were it to, the frame counts as not sent.
    completion_->completed(false, encodeStart, now);
    return;
  }
  auto& metrics = *completion_->metrics;
  metrics.increment("encoded_frames");
  metrics.increment("encoded_bytes", data.size());
  metrics.observe("encode_ms", encodeMilliseconds);
  metrics.increment("encode_us", static_cast<std::uint64_t>(encoding / 1000));
  route_->send(std::move(data), packet.sequence, channel_.lock(),
               [completion = completion_, encodeStart, now](bool sent) {
                 completion->completed(sent, encodeStart, now);
               });
}

}  // namespace orvel
