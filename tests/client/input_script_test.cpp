// The input script format: what each kind of line becomes, and the line number and reason of
// every line it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/client/input_script.hpp"

namespace orvel {
namespace {

using namespace std::chrono_literals;
using Action = RemoteInput::Action;

constexpr std::uint64_t kShift = 0x20000;
constexpr std::uint64_t kControl = 0x40000;
constexpr std::uint64_t kCommand = 0x100000;

RemoteInput pointer(Action action, double x, double y, std::int64_t button = 0,
                    std::uint64_t modifiers = 0) {
  return RemoteInput(action, x, y, button, 0, modifiers);
}
RemoteInput keyEvent(Action action, std::uint16_t key, std::uint64_t modifiers = 0) {
  return RemoteInput(action, 0, 0, 0, key, modifiers);
}

struct Good {
  const char* script;
  std::vector<InputStep> steps;
};

TEST(InputScriptTest, ReadsEachKindOfLineIntoItsEvents) {
  const Good cases[] = {
      {"", {}},
      {"  # only a comment\n\n\t\n", {}},
      {"move 0.25 0.75", {pointer(Action::move, 0.25, 0.75)}},
      {"move 0 1 # corner", {pointer(Action::move, 0, 1)}},
      {"move 1 0 shift command", {pointer(Action::move, 1, 0, 0, kShift | kCommand)}},
      // The pointer starts in the middle; a button goes where the last move left it.
      {"click left", {pointer(Action::down, 0.5, 0.5), pointer(Action::up, 0.5, 0.5)}},
      {"move 0.1 0.2\ndown right\nup right ctrl",
       {pointer(Action::move, 0.1, 0.2), pointer(Action::down, 0.1, 0.2, 1),
        pointer(Action::up, 0.1, 0.2, 1, kControl)}},
      {"click middle 0.3 0.4 alt",
       {pointer(Action::down, 0.3, 0.4, 2, 0x80000), pointer(Action::up, 0.3, 0.4, 2, 0x80000)}},
      // A move while a button is held is a drag of that button.
      {"down right 0 0\nmove 1 1\nup right",
       {pointer(Action::down, 0, 0, 1), pointer(Action::move, 1, 1, 1),
        pointer(Action::up, 1, 1, 1)}},
      {"scroll 0 -120", {pointer(Action::scroll, 0, -120)}},
      {"scroll 15.5 10000 fn", {pointer(Action::scroll, 15.5, 10000, 0, 0x800000)}},
      {"key 0 down shift\r\nkey 0 up shift",
       {keyEvent(Action::keyDown, 0, kShift), keyEvent(Action::keyUp, 0, kShift)}},
      {"key 127 press capslock",
       {keyEvent(Action::keyDown, 127, 0x10000), keyEvent(Action::keyUp, 127, 0x10000)}},
      // Letters through the HID table: h is 4, i is 34; capitals and "!" take Shift.
      {"type hI!",
       {keyEvent(Action::keyDown, 4), keyEvent(Action::keyUp, 4),
        keyEvent(Action::keyDown, 34, kShift), keyEvent(Action::keyUp, 34, kShift),
        keyEvent(Action::keyDown, 18, kShift), keyEvent(Action::keyUp, 18, kShift)}},
      // In typed text "#" is a character (Shift 3 is 20) and a space is the space bar (49).
      {"type # 0",
       {keyEvent(Action::keyDown, 20, kShift), keyEvent(Action::keyUp, 20, kShift),
        keyEvent(Action::keyDown, 49), keyEvent(Action::keyUp, 49), keyEvent(Action::keyDown, 29),
        keyEvent(Action::keyUp, 29)}},
      {"type /?",
       {keyEvent(Action::keyDown, 44), keyEvent(Action::keyUp, 44),
        keyEvent(Action::keyDown, 44, kShift), keyEvent(Action::keyUp, 44, kShift)}},
      {"wait 100\nwait 0", {100ms, 0ms}},
      {"down left\nrelease\ndown left",
       {pointer(Action::down, 0.5, 0.5), pointer(Action::releaseAll, 0, 0),
        pointer(Action::down, 0.5, 0.5)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(InputScript::parse(c.script).steps, c.steps);
  }
}

struct Bad {
  const char* script;
  int line;
  const char* reason;  // part of the message
};

TEST(InputScriptTest, RefusesAMalformedLineWithItsNumberAndReason) {
  const Bad cases[] = {
      {"jump 1 2", 1, "unknown command \"jump\""},
      {"# fine\n\nmove 0.5", 3, "move needs X and Y"},
      {"move 1.5 0", 1, "fractions of the picture from 0 to 1"},
      {"move -0.1 0", 1, "fractions"},
      {"move 0.5 nan", 1, "fractions"},
      {"move 0.5 0.5 hyper", 1, "unknown modifier \"hyper\""},
      {"click", 1, "needs a button"},
      {"click back", 1, "unknown button \"back\""},
      {"down left 0.5", 1, "needs both X and Y"},
      {"down left\ndown left", 2, "left button is already down"},
      {"up middle", 1, "middle button is not down"},
      {"scroll 0 -10001", 1, "from -10000 to 10000"},
      {"scroll 1", 1, "scroll needs DX and DY"},
      {"key 128 down", 1, "from 0 to 127"},
      {"key -1 down", 1, "from 0 to 127"},
      {"key a down", 1, "Mac virtual key codes"},
      {"key 0", 1, "down, up or press"},
      {"key 0 sideways", 1, "needs down, up or press, not \"sideways\""},
      {"type", 1, "type needs text"},
      {"type caf\xc3\xa9", 1, "outside printable ASCII"},
      {"type a\tb", 1, "cannot type"},
      {"wait", 1, "milliseconds"},
      {"wait 1.5", 1, "milliseconds"},
      {"wait 600001", 1, "milliseconds"},
      {"wait 10 20", 1, "milliseconds"},
      {"release now", 1, "release takes nothing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    try {
      InputScript::parse(c.script);
      ADD_FAILURE() << "parsed";
    } catch (const InputScriptError& error) {
      EXPECT_EQ(error.line(), c.line);
      const std::string message = error.what();
      EXPECT_EQ(message.rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    }
  }
}

TEST(InputScriptTest, EveryEventItMakesIsAValidRecord) {
  const auto script = InputScript::parse(
      "move 1 1\nclick right\nscroll -10000 10000\nkey 127 press shift "
      "control option command capslock fn\ntype ~`|\\\"'<>,.{}[]_-+=\n");
  ASSERT_FALSE(script.steps.empty());
  for (const auto& step : script.steps) {
    const auto* input = std::get_if<RemoteInput>(&step);
    ASSERT_NE(input, nullptr);
    EXPECT_TRUE(input->isValid()) << input->toJson().dump();
    EXPECT_EQ(input->modifiers & ~std::uint64_t{0xFF0000}, 0u);
  }
}

}  // namespace
}  // namespace orvel
