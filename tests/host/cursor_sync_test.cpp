#include "host/sync/cursor_sync.hpp"

#include <gtest/gtest.h>

#include "core/runtime/manual_executor.hpp"
#include "platform/fake/fake_cursor.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;

const Rect display{{100, 50}, {1000, 500}};
const Bytes arrow = {1, 2, 3};
const Bytes beam = {4, 5, 6, 7};

class CursorSyncTest : public ::testing::Test {
 protected:
  CursorSyncTest() {
    sync_->onSend = [this](Bytes payload) {
      sent_.push_back(CursorInfo::fromJson(json::parse(payload)));
    };
    cursor_->show(arrow, {24, 24}, {4, 2});
    cursor_->moveTo({600, 300});
  }

  // What the next ticks over span send.
  std::vector<CursorInfo> ticks(Nanos span = CursorSync::tickInterval) {
    sent_.clear();
    executor_->advance(span);
    return sent_;
  }
  std::uint64_t counter(const char* name) { return metrics_->snapshot().counters[name]; }

  std::shared_ptr<FakeCursor> cursor_ = std::make_shared<FakeCursor>();
  std::shared_ptr<ManualExecutor> executor_ = std::make_shared<ManualExecutor>();
  std::shared_ptr<SessionMetrics> metrics_ = std::make_shared<SessionMetrics>(executor_->clock());
  std::shared_ptr<CursorSync> sync_ = std::make_shared<CursorSync>(cursor_, executor_, metrics_);
  std::vector<CursorInfo> sent_;
};

TEST_F(CursorSyncTest, SendsOneRecordForAnIdlePointerAndFetchesTheImageOnce) {
  sync_->start(display, true);
  const auto first = ticks();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0], (CursorInfo{arrow, 24, 24, 4, 2, 0.5, 0.5}));
  EXPECT_TRUE(ticks(10s).empty());
  EXPECT_EQ(cursor_->imageReads(), 1);
  EXPECT_EQ(counter("cursor_image_encodes"), 1u);
  EXPECT_EQ(counter("cursor_messages"), 1u);
}

TEST_F(CursorSyncTest, AMoveSendsTheSameImageAtTheNewPlaceAndAShapeChangeANewImage) {
  sync_->start(display, true);
  ticks();
  cursor_->moveTo({350, 175});
  const auto moved = ticks();
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0], (CursorInfo{arrow, 24, 24, 4, 2, 0.25, 0.25}));
  EXPECT_EQ(cursor_->imageReads(), 1);

  cursor_->show(beam, {16, 32}, {8, 16});
  const auto reshaped = ticks(1s);
  ASSERT_EQ(reshaped.size(), 1u);
  EXPECT_EQ(reshaped[0], (CursorInfo{beam, 16, 32, 8, 16, 0.25, 0.25}));
  EXPECT_EQ(counter("cursor_image_encodes"), 2u);
  EXPECT_EQ(counter("cursor_messages"), 3u);
}

TEST_F(CursorSyncTest, PositionsOutsideTheCapturedDisplayAreClampedToItsEdges) {
  const struct {
    const char* what;
    Point position;
    double x, y;
  } cases[] = {
      {"left and above", {0, 0}, 0, 0},
      {"right and below", {5000, 5000}, 1, 1},
      {"left, inside vertically", {99, 300}, 0, 0.5},
      {"the bottom right corner", {1100, 550}, 1, 1},
  };
  sync_->start(display, true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cursor_->moveTo(c.position);
    const auto sent = ticks();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].x, c.x);
    EXPECT_EQ(sent[0].y, c.y);
  }
}

TEST_F(CursorSyncTest, SendsNothingWithoutALocalPointerOrAValidRecord) {
  sync_->start(display, false);
  EXPECT_TRUE(ticks(1s).empty());
  EXPECT_EQ(cursor_->imageReads(), 0);

  sync_->start(display, true);
  cursor_->show(arrow, {129, 24}, {0, 0});  // wider than a record allows
  EXPECT_TRUE(ticks(1s).empty());
  EXPECT_EQ(cursor_->imageReads(), 1);

  cursor_->show({}, {24, 24}, {0, 0});  // no image at all
  cursor_->lose(true);
  EXPECT_TRUE(ticks(1s).empty());
  cursor_->lose(false);
  cursor_->show(arrow, {24, 24}, {30, 2});  // the hot spot outside the image
  EXPECT_TRUE(ticks(1s).empty());
  EXPECT_EQ(counter("cursor_messages"), 0u);
}

TEST_F(CursorSyncTest, ARestartForgetsTheLastRecordAndFollowsTheNewDisplay) {
  sync_->start(display, true);
  ASSERT_EQ(ticks().size(), 1u);
  sync_->start(Rect{{600, 300}, {100, 100}}, true);
  const auto again = ticks();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].x, 0);
  EXPECT_EQ(cursor_->imageReads(), 2);
  sync_->stop();
  cursor_->moveTo({0, 0});
  EXPECT_TRUE(ticks(1s).empty());
}

}  // namespace
}  // namespace orvel
