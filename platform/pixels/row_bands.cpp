#include "platform/pixels/row_bands.hpp"

#include <algorithm>

namespace orvel {

std::vector<RowBand> mergeRowBands(std::vector<RowBand> bands, int height) {
  std::vector<RowBand> clipped;
  for (auto band : bands) {
    band.top = std::max(0, band.top) & ~1;
    band.bottom = std::min(height, band.bottom + (band.bottom & 1));
    if (band.top < band.bottom) clipped.push_back(band);
  }
  std::sort(clipped.begin(), clipped.end(),
            [](const RowBand& a, const RowBand& b) { return a.top < b.top; });
  std::vector<RowBand> merged;
  for (const auto& band : clipped) {
    if (!merged.empty() && band.top < merged.back().bottom + mergeGap)
      merged.back().bottom = std::max(merged.back().bottom, band.bottom);
    else
      merged.push_back(band);
  }
  if (merged.size() > maximumBands) merged = {{merged.front().top, merged.back().bottom}};
  return merged;
}

}  // namespace orvel
