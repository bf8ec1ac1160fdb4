// Mode changes and virtual outputs on a private headless sway, through its IPC, read back both
// through sway and through the Wayland outputs the host sees.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/displays/platform_display_mode_lease.hpp"
#include "platform/fake/fake_services.hpp"
#include "platform/wlroots/sway_outputs.hpp"
#include "platform/wlroots/sway_virtual_displays.hpp"
#include "platform/wlroots/wlroots_displays.hpp"
#include "tests/support/sway_desktop.hpp"

namespace orvel {
namespace {

using testing::SwayDesktop;

class SwayDisplaysTest : public ::testing::Test {
 protected:
  // A WlrootsDisplays as the platform makes it: a fresh connection, modes set through sway.
  std::shared_ptr<WlrootsDisplays> openDisplays() {
    auto opened = WlrootsDisplays::open(
        desktop_.socketPath(), [outputs = outputs_](const std::string& output, int width,
                                                    int height, int refresh, bool custom) {
          return outputs->setMode(output, width, height, refresh, custom);
        });
    EXPECT_TRUE(std::holds_alternative<std::unique_ptr<WlrootsDisplays>>(opened));
    return std::get<std::unique_ptr<WlrootsDisplays>>(std::move(opened));
  }

  std::shared_ptr<SwayVirtualDisplays> openVirtual(std::shared_ptr<WlrootsDisplays> displays) {
    return std::make_shared<SwayVirtualDisplays>(std::make_shared<SwayIpc>(swaySocket()),
                                                 std::move(displays), settings_);
  }

  std::string swaySocket() const { return desktop_.environment().at("SWAYSOCK"); }

  std::vector<SwayOutput> swayOutputs() {
    auto listed = outputs_->list();
    EXPECT_TRUE(std::holds_alternative<std::vector<SwayOutput>>(listed));
    auto* outputs = std::get_if<std::vector<SwayOutput>>(&listed);
    return outputs ? *outputs : std::vector<SwayOutput>();
  }
  std::optional<SwayOutput> swayOutput(const std::string& name) {
    for (const auto& output : swayOutputs())
      if (output.name == name) return output;
    return std::nullopt;
  }
  // Drawn somewhere the pointer and windows reach: enabled and not parked beside the layout.
  bool onLayout(const std::string& name) {
    const auto output = swayOutput(name);
    return output && output->active && output->x + output->logicalWidth > 0 &&
           output->y + output->logicalHeight > 0;
  }

  static std::int32_t modeOfSize(const std::vector<DisplayMode>& modes, int width, int height) {
    for (const auto& mode : modes)
      if (mode.pixelWidth == width && mode.pixelHeight == height) return mode.ioDisplayModeID;
    return 0;
  }

  SwayDesktop desktop_{1280, 720};
  std::shared_ptr<SwayOutputs> outputs_ =
      std::make_shared<SwayOutputs>(std::make_shared<SwayIpc>(swaySocket()));
  std::shared_ptr<FakeSettingsStore> settings_ = std::make_shared<FakeSettingsStore>();
};

TEST_F(SwayDisplaysTest, AHeadlessOutputTakesAnOfferedModeAndReadsItBack) {
  auto displays = openDisplays();
  const auto display = displays->mainDisplay();
  const auto current = displays->currentMode(display);
  ASSERT_TRUE(current);
  EXPECT_EQ(std::pair(current->pixelWidth, current->pixelHeight), std::pair(1280, 720));
  const auto modes = displays->allModes(display);
  // Its own mode first, then the common sizes, each once.
  ASSERT_FALSE(modes.empty());
  EXPECT_EQ(modes.front(), *current);
  EXPECT_EQ(modes.size(), WlrootsDisplays::commonSizes().size());

  const auto fourThree = modeOfSize(modes, 1024, 768);
  ASSERT_NE(fourThree, 0);
  ASSERT_EQ(displays->setMode(display, fourThree), 0);
  const auto switched = displays->currentMode(display);
  ASSERT_TRUE(switched);
  EXPECT_EQ(switched->ioDisplayModeID, fourThree);
  EXPECT_EQ(std::pair(switched->pixelWidth, switched->pixelHeight), std::pair(1024, 768));
  EXPECT_EQ(displays->pixelSize(display), (PixelSize{1024, 768}));
  const auto seen = swayOutput("HEADLESS-1");
  ASSERT_TRUE(seen);
  EXPECT_EQ(std::tuple(seen->width, seen->height, seen->refreshMilliHertz),
            std::tuple(1024, 768, 60000));

  // A number the output does not offer, and a display that does not exist, change nothing.
  EXPECT_EQ(displays->setMode(display, (1000 << 16) | 700), Displays::illegalArgument);
  EXPECT_EQ(displays->setMode(display, 1), Displays::illegalArgument);
  EXPECT_EQ(displays->setMode(display + 1000, fourThree), Displays::illegalArgument);
  EXPECT_EQ(displays->currentMode(display), switched);
}

TEST_F(SwayDisplaysTest, AModeSwayDoesNotTakeIsAnError) {
  // sway answers success to both and changes nothing.
  EXPECT_TRUE(outputs_->setMode("HEADLESS-1", 0, 0, 60000, true));
  EXPECT_TRUE(outputs_->setMode("NO-SUCH-OUTPUT", 1024, 768, 60000, true));
  EXPECT_EQ(swayOutput("HEADLESS-1")->width, 1280);
  // Without a way to ask, the displays say so rather than pretend.
  auto opened = WlrootsDisplays::open(desktop_.socketPath());
  auto& plain = *std::get<std::unique_ptr<WlrootsDisplays>>(opened);
  const auto display = plain.mainDisplay();
  EXPECT_EQ(plain.setMode(display, modeOfSize(plain.allModes(display), 1024, 768)),
            WlrootsDisplays::unsupportedStatus);
}

TEST_F(SwayDisplaysTest, TheNextRunPutsBackAModeLeftSwitched) {
  {
    PlatformDisplayModeLease lease(openDisplays(), settings_);
    auto displays = openDisplays();
    EXPECT_EQ(lease.apply(displays->mainDisplay(), 1024, 768),
              "Matched supported desktop mode 1024 × 768");
    EXPECT_EQ(swayOutput("HEADLESS-1")->width, 1024);
    // Gone without restore, as in a crash.
  }
  // A new connection numbers the modes afresh: the record still names the one to go back to.
  PlatformDisplayModeLease next(openDisplays(), settings_);
  const auto output = swayOutput("HEADLESS-1");
  EXPECT_EQ(std::pair(output->width, output->height), std::pair(1280, 720));
  EXPECT_EQ(settings_->raw(PlatformDisplayModeLease::modeKey), Json());
}

TEST_F(SwayDisplaysTest, AVirtualOutputComesRightOfTheLayoutGoesAndIsReused) {
  auto displays = openDisplays();
  auto virtuals = openVirtual(displays);
  EXPECT_EQ(std::get<std::string>(virtuals->create(801, 600)), VirtualDisplays::invalidSizeText);

  auto created = virtuals->create(800, 600);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<VirtualDisplayLease>>(created))
      << std::get<std::string>(created);
  auto lease = std::get<std::unique_ptr<VirtualDisplayLease>>(std::move(created));
  const auto id = lease->displayID();
  const auto name = displays->name(id);
  EXPECT_EQ(displays->pixelSize(id), (PixelSize{800, 600}));
  EXPECT_EQ(displays->bounds(id), (Rect{{1280, 0}, {800, 600}}));
  // The desktop's own output stays where it was.
  EXPECT_EQ(displays->bounds(displays->mainDisplay()), (Rect{{0, 0}, {1280, 720}}));
  EXPECT_TRUE(onLayout(name));

  lease->invalidate();
  EXPECT_EQ(lease->displayID(), 0u);
  EXPECT_FALSE(onLayout(name));
  EXPECT_EQ(swayOutput("HEADLESS-1")->x, 0);

  // The next one takes the same output instead of making another.
  created = virtuals->create(1024, 768);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<VirtualDisplayLease>>(created))
      << std::get<std::string>(created);
  lease = std::get<std::unique_ptr<VirtualDisplayLease>>(std::move(created));
  EXPECT_EQ(displays->name(lease->displayID()), name);
  EXPECT_EQ(displays->bounds(lease->displayID()), (Rect{{1280, 0}, {1024, 768}}));
  EXPECT_EQ(swayOutputs().size(), 2u);
  lease.reset();
  EXPECT_FALSE(onLayout(name));
}

TEST_F(SwayDisplaysTest, TheNextRunLetsGoOfAVirtualOutputLeftInUse) {
  auto displays = openDisplays();
  auto created = openVirtual(displays)->create(800, 600);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<VirtualDisplayLease>>(created))
      << std::get<std::string>(created);
  const auto& lease = std::get<std::unique_ptr<VirtualDisplayLease>>(created);
  const auto name = displays->name(lease->displayID());
  ASSERT_TRUE(onLayout(name));

  // Another run with the same record, while the first never let go.
  auto nextDisplays = openDisplays();
  auto next = openVirtual(nextDisplays);
  EXPECT_FALSE(onLayout(name));
  EXPECT_TRUE(onLayout("HEADLESS-1"));
  // And takes it up again.
  auto again = next->create(640, 480);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<VirtualDisplayLease>>(again));
  EXPECT_EQ(nextDisplays->name(std::get<std::unique_ptr<VirtualDisplayLease>>(again)->displayID()),
            name);
}

}  // namespace
}  // namespace orvel
