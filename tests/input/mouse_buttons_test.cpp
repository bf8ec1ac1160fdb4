#include "core/input/mouse_buttons.hpp"

#include <gtest/gtest.h>

namespace orvel {
namespace {

using Changes = MouseButtons::Changes;

TEST(MouseButtons, ReportsPressesReleasesAndNavigationKeysBetweenMasks) {
  const struct {
    const char* what;
    std::vector<std::pair<std::uint64_t, Changes>> steps;  // mask, expected changes
  } cases[] = {
      {"left press and release", {{0b1, {{0}, {}, {}}}, {0b1, {}}, {0b0, {{}, {0}, {}}}}},
      {"several at once, ascending",
       {{0b111, {{0, 1, 2}, {}, {}}}, {0b010, {{}, {0, 2}, {}}}, {0b101, {{0, 2}, {1}, {}}}}},
      {"back and forward give keys on press only",
       {{0b11000, {{}, {}, {33, 30}}}, {0b0, {}}, {0b10000, {{}, {}, {30}}}}},
      {"higher bits are ignored", {{0xFFFF'FFFF'FFFF'FFE0, {}}, {0b100000001, {{0}, {}, {}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MouseButtons buttons;
    int n = 0;
    for (const auto& [mask, expected] : c.steps) {
      SCOPED_TRACE(++n);
      const Changes changes = buttons.update(mask);
      EXPECT_EQ(changes.down, expected.down);
      EXPECT_EQ(changes.up, expected.up);
      EXPECT_EQ(changes.navigationKeys, expected.navigationKeys);
    }
  }
}

TEST(MouseButtons, ReleaseLetsGoOfEverythingHeld) {
  MouseButtons buttons;
  buttons.update(0b11011);
  EXPECT_EQ(buttons.held(), (std::set<int>{0, 1, 3, 4}));
  EXPECT_EQ(buttons.release(), (Changes{{}, {0, 1}, {}}));
  EXPECT_TRUE(buttons.held().empty());
  EXPECT_EQ(buttons.release(), Changes{});
}

}  // namespace
}  // namespace orvel
