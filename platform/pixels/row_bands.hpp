#pragma once
// Which rows of a captured display to read again: the rectangles that changed (damage, the
// cursor's old and new place) as sorted, disjoint row bands. Bands start and end on even rows,
// because one NV12 chroma row covers two luma rows, and close bands merge, since every band
// costs the server a request.
#include <vector>

#include "core/codec/frame_change.hpp"

namespace orvel {

// Bands within [0, height), widened to even rows (the last band may end at an odd height),
// sorted and merged when fewer than mergeGap rows lie between them. More than maximumBands
// after that become one band from the first row to the last.
std::vector<RowBand> mergeRowBands(std::vector<RowBand> bands, int height);

inline constexpr int mergeGap = 32;
inline constexpr int maximumBands = 8;

}  // namespace orvel
