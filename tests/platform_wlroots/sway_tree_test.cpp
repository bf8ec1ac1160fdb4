#include "platform/wlroots/sway_tree.hpp"

#include <gtest/gtest.h>

namespace orvel::sway_tree {
namespace {

std::vector<WindowId> ids(const std::vector<View>& views) {
  std::vector<WindowId> out;
  for (const auto& view : views) out.push_back(view.window.id);
  return out;
}

// Two outputs; on the first, a workspace with a tiled window (10), a split holding two (11, 12)
// and a floating one (13); on the second, one window (20) that has the focus; one window (30) in
// the scratchpad. Children are listed in tree order, which is not the focus order.
const Json desktop = Json::parse(R"({
  "id": 1, "type": "root", "focus": [3, 5],
  "nodes": [
    {"id": 2147483647, "type": "output", "name": "__i3", "nodes": [
      {"id": 2147483646, "type": "workspace", "name": "__i3_scratch", "focus": [30],
       "floating_nodes": [
         {"id": 30, "type": "floating_con", "name": "Hidden", "pid": 300, "app_id": "hidden",
          "rect": {"x": 10, "y": 20, "width": 300, "height": 200},
          "deco_rect": {"x": 0, "y": 0, "width": 0, "height": 0}}]}]},
    {"id": 5, "type": "output", "name": "HEADLESS-1", "focus": [6], "nodes": [
      {"id": 6, "type": "workspace", "name": "1", "focus": [13, 14, 10],
       "nodes": [
         {"id": 10, "type": "con", "name": "Ten", "pid": 100, "app_id": "ten",
          "rect": {"x": 0, "y": 25, "width": 640, "height": 695},
          "deco_rect": {"x": 0, "y": 0, "width": 640, "height": 25},
          "window_rect": {"x": 2, "y": 0, "width": 636, "height": 693},
          "geometry": {"x": 0, "y": 0, "width": 636, "height": 693}},
         {"id": 14, "type": "con", "layout": "splitv", "focus": [12, 11], "nodes": [
           {"id": 11, "type": "con", "name": "Eleven", "pid": 110, "app_id": "eleven",
            "rect": {"x": 640, "y": 0, "width": 640, "height": 360}},
           {"id": 12, "type": "con", "name": null, "pid": 120, "app_id": null,
            "window_properties": {"class": "XTerm", "instance": "xterm", "title": "x"},
            "rect": {"x": 640, "y": 360, "width": 640, "height": 360}}]}],
       "floating_nodes": [
         {"id": 13, "type": "floating_con", "name": "Thirteen", "pid": 130, "app_id": "thirteen",
          "rect": {"x": 100, "y": 125, "width": 400, "height": 275},
          "deco_rect": {"x": 100, "y": 100, "width": 400, "height": 25},
          "window_rect": {"x": 2, "y": 0, "width": 396, "height": 273},
          "geometry": {"x": 0, "y": 0, "width": 700, "height": 500}}]}]},
    {"id": 3, "type": "output", "name": "HEADLESS-2", "focus": [4], "nodes": [
      {"id": 4, "type": "workspace", "name": "2", "focus": [20], "nodes": [
        {"id": 20, "type": "con", "name": "Twenty", "pid": 200, "app_id": "twenty",
         "focused": true, "rect": {"x": 1280, "y": 0, "width": 800, "height": 600}}]}]}
  ]})");

TEST(SwayTreeTest, WindowsComeFocusedFirstThenInEachContainersFocusOrder) {
  EXPECT_EQ(ids(views(desktop)), (std::vector<WindowId>{20, 13, 12, 11, 10, 30}));
}

TEST(SwayTreeTest, FocusedWindowLeadsEvenWhenTheFocusListsDisagree) {
  Json tree = desktop;
  tree["focus"] = Json::array({5, 3});
  EXPECT_EQ(ids(views(tree)).front(), 20u);
}

TEST(SwayTreeTest, WindowCarriesTitleProcessApplicationAndFrameWithItsTitleBar) {
  const auto floating = find(desktop, 13);
  ASSERT_TRUE(floating);
  EXPECT_EQ(floating->window, (ApplicationWindow{13, "Thirteen", 130, "thirteen",
                                                 Rect{{100, 100}, {400, 300}}, false}));
  EXPECT_TRUE(floating->floating);
  EXPECT_FALSE(floating->drawn);  // it has not drawn the size sway asked for yet

  const auto tiled = find(desktop, 10);
  ASSERT_TRUE(tiled);
  EXPECT_EQ(tiled->window.frame, (Rect{{0, 0}, {640, 720}}));
  EXPECT_FALSE(tiled->floating);
  EXPECT_TRUE(tiled->drawn);

  const auto x11 = find(desktop, 12);
  ASSERT_TRUE(x11);
  EXPECT_EQ(x11->window.application, "XTerm");
  EXPECT_EQ(x11->window.title, "");

  const auto hidden = find(desktop, 30);
  ASSERT_TRUE(hidden);
  EXPECT_TRUE(hidden->window.minimized);

  EXPECT_FALSE(find(desktop, 14));  // a split container is no window
  EXPECT_FALSE(find(desktop, 99));
}

TEST(SwayTreeTest, MalformedNodesAreSkipped) {
  const Json tree = Json::parse(R"({
    "type": "root", "focus": ["x", null, 7, -1],
    "nodes": [
      5, "text", null,
      {"type": "con", "pid": 1, "id": "7", "rect": {"x": 0, "y": 0, "width": 1, "height": 1}},
      {"type": "con", "pid": 1, "id": 8, "rect": {"x": "0", "y": 0, "width": 1, "height": 1}},
      {"type": "con", "pid": 1, "id": 9},
      {"type": "con", "pid": 1, "id": -3, "rect": {"x": 0, "y": 0, "width": 1, "height": 1}},
      {"type": "con", "nodes": {"id": 1}, "floating_nodes": 3},
      {"type": "con", "pid": -5, "id": 7, "name": 3, "app_id": 4, "window_properties": [],
       "focused": "yes", "rect": {"x": 1, "y": 2, "width": 3, "height": 4},
       "deco_rect": {"height": 20}}
    ]})");
  const auto found = views(tree);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].window, (ApplicationWindow{7, "", 0, "", Rect{{1, 2}, {3, 4}}, false}));
  EXPECT_TRUE(views(Json::array()).empty());
  EXPECT_TRUE(views(Json()).empty());
}

}  // namespace
}  // namespace orvel::sway_tree
