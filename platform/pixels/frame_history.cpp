#include "platform/pixels/frame_history.hpp"

namespace orvel {

std::optional<std::vector<RowBand>> FrameHistory::rowsToWrite(const PixelBuffer* buffer,
                                                              const std::vector<RowBand>& bands,
                                                              int height) const {
  const auto held = holds_.find(buffer);
  if (held == holds_.end() || held->second < oldestKnown_) return std::nullopt;
  std::vector<RowBand> rows = bands;
  for (const auto& [frame, changed] : recent_)
    if (frame > held->second) rows.insert(rows.end(), changed.begin(), changed.end());
  return mergeRowBands(std::move(rows), height);
}

FrameChange FrameHistory::wrote(const PixelBuffer* buffer,
                                std::optional<std::vector<RowBand>> bands) {
  ++newest_;
  FrameChange change{stream_, newest_, bands};
  if (!bands) {
    recent_.clear();
    oldestKnown_ = newest_;
  } else {
    recent_.emplace_back(newest_, std::move(*bands));
    if (recent_.size() > depth) {
      oldestKnown_ = recent_.front().first;
      recent_.pop_front();
    }
  }
  holds_[buffer] = newest_;
  return change;
}

}  // namespace orvel
