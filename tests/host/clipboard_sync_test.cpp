#include "host/sync/clipboard_sync.hpp"

#include <gtest/gtest.h>

#include "core/runtime/manual_executor.hpp"
#include "platform/fake/fake_pasteboard.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;

class ClipboardSyncTest : public ::testing::Test {
 protected:
  ClipboardSyncTest() {
    sync_->onSend = [this](Bytes payload) { sent_.push_back(textOf(payload)); };
    sync_->isEnabled = [this] { return enabled_; };
  }

  // What one more poll sends.
  std::vector<std::string> tick() {
    sent_.clear();
    executor_->advance(1s);
    return sent_;
  }

  std::shared_ptr<FakePasteboard> pasteboard_ = std::make_shared<FakePasteboard>();
  std::shared_ptr<ManualExecutor> executor_ = std::make_shared<ManualExecutor>();
  std::shared_ptr<ClipboardSync> sync_ = std::make_shared<ClipboardSync>(pasteboard_, executor_);
  bool enabled_ = true;
  std::vector<std::string> sent_;
};

using Texts = std::vector<std::string>;

TEST_F(ClipboardSyncTest, SendsTextCopiedDuringTheSessionOnceAndNotWhatWasThereBefore) {
  pasteboard_->copyText("before the session");
  sync_->start();
  EXPECT_EQ(tick(), Texts{});
  pasteboard_->copyText("caf\xC3\xA9");
  EXPECT_EQ(tick(), Texts{"caf\xC3\xA9"});
  EXPECT_EQ(tick(), Texts{});
  EXPECT_EQ(pasteboard_->textReads(), 1);
}

TEST_F(ClipboardSyncTest, TextFromTheClientOrAnOwnChangeIsNotSentBack) {
  sync_->start();
  sync_->receive(bytesOf("from the client"));
  EXPECT_EQ(pasteboard_->text(), "from the client");
  EXPECT_EQ(tick(), Texts{});
  pasteboard_->writeFiles({"/home/user/Downloads/ORVEL/photo.jpg"});
  sync_->noteOwnChange();
  EXPECT_EQ(tick(), Texts{});
  EXPECT_EQ(pasteboard_->textReads(), 0);
}

TEST_F(ClipboardSyncTest, KeepsTheSizeLimitInBothDirectionsAndDoesNotRetryOversizeText) {
  const std::string largest(ClipboardSync::maximumTextBytes, 'a');
  const std::string tooLarge(ClipboardSync::maximumTextBytes + 1, 'b');
  sync_->start();
  pasteboard_->copyText(largest);
  EXPECT_EQ(tick(), Texts{largest});
  pasteboard_->copyText(tooLarge);
  EXPECT_EQ(tick(), Texts{});
  EXPECT_EQ(tick(), Texts{});
  EXPECT_EQ(pasteboard_->textReads(), 2);

  const struct {
    const char* what;
    std::string payload;
    bool taken;
  } incoming[] = {
      {"the largest text", std::string(ClipboardSync::maximumTextBytes, 'c'), true},
      {"one byte more", std::string(ClipboardSync::maximumTextBytes + 1, 'd'), false},
      {"not UTF-8", "caf\xE9", false},
      {"empty", "", true},
  };
  for (const auto& c : incoming) {
    SCOPED_TRACE(c.what);
    pasteboard_->copyText("earlier");
    sync_->receive(bytesOf(c.payload));
    EXPECT_EQ(pasteboard_->text(), c.taken ? c.payload : "earlier");
  }
}

TEST_F(ClipboardSyncTest, ChangesWhileTheSwitchIsOffAreSentOnceItIsOn) {
  sync_->start();
  enabled_ = false;
  pasteboard_->copyText("copied while off");
  EXPECT_EQ(tick(), Texts{});
  EXPECT_EQ(pasteboard_->textReads(), 0);
  enabled_ = true;
  EXPECT_EQ(tick(), Texts{"copied while off"});
}

TEST_F(ClipboardSyncTest, ContentThatIsNotTextSendsNothing) {
  sync_->start();
  pasteboard_->copyOther();
  EXPECT_EQ(tick(), Texts{});
  pasteboard_->copyFiles({"/tmp/a.txt"});
  EXPECT_EQ(tick(), Texts{});
  EXPECT_EQ(pasteboard_->textReads(), 2);
}

TEST_F(ClipboardSyncTest, ASlowReadIsTakenOnlyByTheSessionThatAskedAndReadsDoNotPileUp) {
  sync_->start();
  pasteboard_->holdReads(true);
  pasteboard_->copyText("slow");
  EXPECT_EQ(tick(), Texts{});
  EXPECT_EQ(tick(), Texts{});
  EXPECT_EQ(pasteboard_->textReads(), 1);
  pasteboard_->answerHeldReads();
  executor_->runUntilIdle();
  EXPECT_EQ(sent_, Texts{"slow"});

  pasteboard_->copyText("from the last session");
  EXPECT_EQ(tick(), Texts{});
  sync_->stop();
  sync_->start();
  EXPECT_EQ(pasteboard_->answerHeldReads(), 1u);
  EXPECT_EQ(tick(), Texts{});
  pasteboard_->copyText("from this one");
  EXPECT_EQ(tick(), Texts{});
  EXPECT_EQ(pasteboard_->answerHeldReads(), 1u);
  executor_->runUntilIdle();
  EXPECT_EQ(sent_, Texts{"from this one"});
}

TEST_F(ClipboardSyncTest, StopsPollingWhenStoppedOrGone) {
  sync_->start();
  sync_->stop();
  pasteboard_->copyText("after the session");
  EXPECT_EQ(tick(), Texts{});
  sync_->start();
  sync_.reset();
  pasteboard_->copyText("after the controller");
  EXPECT_EQ(tick(), Texts{});
  EXPECT_EQ(executor_->pendingCount(), 0u);
}

}  // namespace
}  // namespace orvel
