#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/protocol/cursor_info.hpp"
#include "core/protocol/desktop_command.hpp"
#include "core/protocol/desktop_window.hpp"
#include "core/protocol/remote_input.hpp"
#include "core/protocol/session_hello.hpp"
#include "core/protocol/session_info.hpp"
#include "core/protocol/wire_message.hpp"

namespace orvel {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(SessionHello, ValidatesVersionSizeAndFrameRate) {
  const struct {
    std::int64_t version, width, height, fps;
    bool valid;
  } cases[] = {
      {1, 1920, 1080, 60, true},  {2, 1920, 1080, 60, false}, {1, 1919, 1080, 60, false},
      {1, 1920, 1081, 60, false}, {1, 320, 240, 1, true},     {1, 3840, 2160, 120, true},
      {1, 318, 240, 30, false},   {1, 3842, 2160, 30, false}, {1, 320, 238, 30, false},
      {1, 320, 2162, 30, false},  {1, 1920, 1080, 0, false},  {1, 1920, 1080, 121, false},
  };
  for (const auto& c : cases) {
    SessionHello hello("iPad", c.width, c.height, c.fps, true);
    hello.version = c.version;
    SCOPED_TRACE(::testing::Message()
                 << c.version << " " << c.width << "x" << c.height << "@" << c.fps);
    EXPECT_EQ(hello.isValid(), c.valid);
  }
}

TEST(SessionHello, ConstructorCutsTheNameAndLeavesSwitchesAbsent) {
  const SessionHello hello(repeat("\xC3\xA9", 120), 1920, 1080, 60, false);
  EXPECT_EQ(hello.name, repeat("\xC3\xA9", 100));
  EXPECT_EQ(hello.version, 1);
  EXPECT_FALSE(hello.localPointer || hello.fillMonitor || hello.mediaDatagrams ||
               hello.fileTransfer);
  EXPECT_EQ(textOf(json::encode(hello)), R"({"fps":60,"height":1080,"mirrorMain":false,"name":")" +
                                             repeat("\xC3\xA9", 100) +
                                             R"(","version":1,"width":1920})");
}

TEST(SessionHello, AbsentMirrorMainMeansMirroring) {
  const auto hello = json::decode<SessionHello>(
      bytesOf(R"({"version":2,"name":"x","width":1919,"height":1080,"fps":60,"futureKey":true})"));
  EXPECT_TRUE(hello.mirrorsMain());
  EXPECT_FALSE(hello.isValid());  // decodes, but is not valid
  auto off = hello;
  off.mirrorMain = false;
  EXPECT_FALSE(off.mirrorsMain());
  EXPECT_THROW(
      json::decode<SessionHello>(bytesOf(R"({"version":1,"name":"x","width":1920,"height":1080})")),
      JsonError);
}

TEST(RemoteInput, ValidatesRangesAndProbeToken) {
  const auto make = [](double x, std::int64_t button, std::uint16_t key,
                       std::optional<std::uint8_t> probe) {
    RemoteInput input(RemoteInput::Action::move, x, 0, button, key, 0);
    input.probeToken = probe;
    return input;
  };
  const struct {
    RemoteInput input;
    bool valid;
  } cases[] = {
      {make(100000, 0, 0, {}), true},    {make(-100000, 2, 127, {}), true},
      {make(100000.5, 0, 0, {}), false}, {make(kNaN, 0, 0, {}), false},
      {make(kInf, 0, 0, {}), false},     {make(0, -1, 0, {}), false},
      {make(0, 3, 0, {}), false},        {make(0, 0, 128, {}), false},
      {make(0, 0, 0, 15), true},         {make(0, 0, 0, 16), false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cases[i].input.isValid(), cases[i].valid);
  }
  RemoteInput y = make(0, 0, 0, {});
  y.y = -100000.01;
  EXPECT_FALSE(y.isValid());
}

TEST(RemoteInput, TravelsWithActionTextsAndRefusesUnknownActions) {
  RemoteInput input(RemoteInput::Action::keyDown, 0.5, 0.25, 1, 36, 1u << 20);
  input.probeToken = 3;
  EXPECT_EQ(json::decode<RemoteInput>(json::encode(input)), input);
  const char* actions[] = {"move", "down", "up", "scroll", "keyDown", "keyUp", "releaseAll"};
  for (const char* action : actions) {
    const auto decoded =
        json::decode<RemoteInput>(bytesOf(std::string(R"({"action":")") + action +
                                          R"(","x":1,"y":2,"button":0,"key":0,"modifiers":0})"));
    EXPECT_EQ(actionText(decoded.action), action);
    EXPECT_FALSE(decoded.probeToken);
  }
  EXPECT_THROW(json::decode<RemoteInput>(
                   bytesOf(R"({"action":"click","x":1,"y":2,"button":0,"key":0,"modifiers":0})")),
               JsonError);
  EXPECT_THROW(json::decode<RemoteInput>(bytesOf(
                   R"({"action":"move","x":1,"y":2,"button":0,"key":70000,"modifiers":0})")),
               JsonError);
}

TEST(CursorInfo, ValidatesImageSizeHotSpotAndPosition) {
  const CursorInfo base{Bytes(100), 32, 32, 4, 4, 0.5, 0.5};
  const struct {
    const char* what;
    void (*change)(CursorInfo&);
    bool valid;
  } cases[] = {
      {"as built", [](CursorInfo&) {}, true},
      {"hot spot on the right edge", [](CursorInfo& c) { c.hotX = c.width; }, true},
      {"hot spot past the edge", [](CursorInfo& c) { c.hotY = 32.5; }, false},
      {"x at 1", [](CursorInfo& c) { c.x = 1.0; }, true},
      {"x past 1", [](CursorInfo& c) { c.x = 1.01; }, false},
      {"y negative", [](CursorInfo& c) { c.y = -0.01; }, false},
      {"largest image", [](CursorInfo& c) { c.png = Bytes(65'536); }, true},
      {"image too large", [](CursorInfo& c) { c.png = Bytes(65'537); }, false},
      {"width 0", [](CursorInfo& c) { c.width = 0; }, false},
      {"height 129", [](CursorInfo& c) { c.height = 129; }, false},
      {"width NaN", [](CursorInfo& c) { c.width = kNaN; }, false},
      {"hotX infinite", [](CursorInfo& c) { c.hotX = kInf; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CursorInfo cursor = base;
    c.change(cursor);
    EXPECT_EQ(cursor.isValid(), c.valid);
  }
  EXPECT_EQ(json::decode<CursorInfo>(json::encode(base)), base);
}

TEST(DesktopWindow, ConstructorCutsButDecodingKeepsEverything) {
  const std::string longName = repeat("a", 120);
  const DesktopWindow built(Uuid::random(), longName, repeat("t", 200));
  EXPECT_EQ(built.application.size(), 100u);
  EXPECT_EQ(built.title.size(), 160u);
  DesktopWindow whole = built;
  whole.application = longName;
  const auto decoded = json::decodeArray<DesktopWindow>(json::encode(std::vector{whole}));
  ASSERT_EQ(decoded.size(), 1u);
  EXPECT_EQ(decoded[0].application, longName);
  EXPECT_EQ(textOf(json::encode(std::vector<DesktopWindow>{})), "[]");
}

TEST(DesktopCommand, TravelsWithAnOptionalWindow) {
  const auto id = Uuid::random();
  const auto decoded = json::decode<DesktopCommand>(
      bytesOf(R"({"action":"bringWindow","window":")" + id.text() + "\"}"));
  EXPECT_EQ(decoded, DesktopCommand(DesktopCommand::Action::bringWindow, id));
  EXPECT_EQ(textOf(json::encode(DesktopCommand(DesktopCommand::Action::showDock))),
            R"({"action":"showDock"})");
  EXPECT_THROW(json::decode<DesktopCommand>(bytesOf(R"({"action":"bringWindow","window":"nope"})")),
               JsonError);
}

TEST(SessionInfo, CarriesAnOptionalMediaOffer) {
  SessionInfo info(1920, 1080, 60);
  EXPECT_EQ(textOf(json::encode(info)), R"({"fps":60,"height":1080,"width":1920})");
  info.mediaOffer = MediaOffer{50000, Bytes(32, 7)};
  info.displayResult = "Main display";
  info.fileTransfer = true;
  const auto message = WireMessage::json(MessageKind::accepted, info);
  EXPECT_EQ(message.decode<SessionInfo>(), info);
  EXPECT_THROW(json::decode<MediaOffer>(bytesOf(R"({"port":70000,"key":""})")), JsonError);
}

}  // namespace
}  // namespace orvel
