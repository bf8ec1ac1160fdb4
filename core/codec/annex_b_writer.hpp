#pragma once
// Writes VideoPackets as an H.264 Annex B byte stream, the form the ffmpeg command and players
// read: start codes instead of lengths, SPS and PPS in front of every IDR picture. Uses
// libavcodec's h264_mp4toannexb filter, rebuilt whenever the parameter sets change.
// Not synchronised: one caller at a time.
#include <memory>

#include "core/protocol/video_packet.hpp"

namespace orvel {

class AnnexBWriter {
 public:
  AnnexBWriter();
  ~AnnexBWriter();
  AnnexBWriter(const AnnexBWriter&) = delete;
  AnnexBWriter& operator=(const AnnexBWriter&) = delete;

  // codec when the parameter sets or the payload do not convert.
  Bytes write(const VideoPacket& packet);

 private:
  struct Filter;
  std::unique_ptr<Filter> filter_;
  Bytes sps_;
  Bytes pps_;
};

}  // namespace orvel
