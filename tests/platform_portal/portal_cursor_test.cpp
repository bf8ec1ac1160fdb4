// A client that draws its own pointer gets it from the screen cast's cursor metadata on GNOME:
// the picture leaves it out, and the cursor reports where it is and what it shows.
#include <gtest/gtest.h>

#include "platform/portal/portal_cursor.hpp"
#include "platform/portal/portal_input_events.hpp"
#include "platform/portal/portal_remote_input.hpp"
#include "tests/platform_portal/portal_session_fixture.hpp"

namespace orvel {
namespace {

using testing::PortalCaptureTest;
using testing::waitUntil;

using PortalCursorTest = PortalCaptureTest;

TEST_F(PortalCursorTest, AStreamWithoutThePointerReportsWhereItIs) {
  auto remote = std::make_shared<PortalRemoteInput>();
  auto cursor = std::make_shared<PortalCursor>();
  openCapture(remote, cursor);
  ASSERT_TRUE(capture_->reportsCursor());
  ASSERT_EQ(startStream(testing::shareWithInputKeys, false), std::nullopt)
      << desktop_->log("mutter");
  PortalInputEvents events(remote);

  std::optional<CursorState> state;
  for (const Point place : {Point{200, 100}, Point{640, 360}}) {
    EXPECT_TRUE(waitUntil([&] { events.movePointer(place.x, place.y, std::nullopt, 0); },
                          [&] {
                            state = cursor->state();
                            return state && state->position == place;
                          }))
        << (state ? std::to_string(state->position.x) + "," + std::to_string(state->position.y)
                  : "no position");
  }
  // Headless mutter mostly sends an empty bitmap of no format (no pointer image); under load it
  // sometimes sends its pointer. The images' bytes are covered by the metadata's table test.
  if (const auto image = cursor->image()) {
    EXPECT_GE(image->serial, 1u);
    EXPECT_LE(image->serial, cursor->state()->serial);
    EXPECT_GT(image->size.width, 0);
    EXPECT_GT(image->size.height, 0);
    ASSERT_GE(image->png.size(), 4u);
    EXPECT_EQ(std::string(image->png.begin(), image->png.begin() + 4), "\x89PNG");
  } else {
    EXPECT_EQ(state->serial, 0u);
  }
}

}  // namespace
}  // namespace orvel
