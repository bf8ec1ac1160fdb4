// Which progress reports of a transfer become lines: the start, at most one per interval, the
// end, and no percentage twice in a row.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "apps/client/transfer_progress.hpp"

namespace orvel {
namespace {

struct Report {
  std::uint64_t millisecond;
  std::int64_t done;
  std::int64_t total;
  std::optional<std::string> line;
};

TEST(TransferProgressTest, PrintsTheStartAFewLinesASecondAndTheEnd) {
  const Report reports[] = {
      {0, 0, 1000, "f.bin: 0% (0 of 1000 bytes)"},
      {10, 100, 1000, std::nullopt},  // too soon
      {249, 200, 1000, std::nullopt},
      {250, 300, 1000, "f.bin: 30% (300 of 1000 bytes)"},
      {260, 999, 1000, std::nullopt},                         // 99%, too soon
      {270, 1000, 1000, "f.bin: 100% (1000 of 1000 bytes)"},  // the end, however soon
      {900, 1000, 1000, std::nullopt},                        // the same percentage
      // The next transfer starts at once; an empty file is done at its start.
      {901, 0, 0, "f.bin: 100% (0 of 0 bytes)"},
      {902, 0, 3, "f.bin: 0% (0 of 3 bytes)"},
      {2000, 1, 3, "f.bin: 33% (1 of 3 bytes)"},
  };
  TransferProgress progress;
  for (const auto& r : reports) {
    SCOPED_TRACE(r.millisecond);
    EXPECT_EQ(progress.line({"f.bin", r.done, r.total}, r.millisecond * 1'000'000), r.line);
  }
}

}  // namespace
}  // namespace orvel
