#include "platform/wlroots/sway_tree.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace orvel::sway_tree {

namespace {

// sway's hidden workspace that holds the scratchpad.
constexpr std::string_view scratchpad = "__i3_scratch";

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> text(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<double> number(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

std::optional<std::uint64_t> identifier(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

std::optional<Rect> rectangle(const Json& object, std::string_view key) {
  const Json* box = member(object, key);
  if (!box) return std::nullopt;
  const auto x = number(*box, "x");
  const auto y = number(*box, "y");
  const auto width = number(*box, "width");
  const auto height = number(*box, "height");
  if (!x || !y || !width || !height) return std::nullopt;
  return Rect{{*x, *y}, {*width, *height}};
}

bool isView(const Json& node) {
  const auto type = text(node, "type");
  if (type != "con" && type != "floating_con") return false;
  const Json* pid = member(node, "pid");
  const Json* properties = member(node, "window_properties");
  return (pid && pid->is_number_integer()) || text(node, "app_id") ||
         (properties && properties->is_object());
}

std::optional<View> viewOf(const Json& node, bool hidden) {
  const Json* id = member(node, "id");
  const auto number = id ? identifier(*id) : std::nullopt;
  auto frame = rectangle(node, "rect");
  if (!number || !frame) return std::nullopt;
  // rect leaves out the title bar, which sits right above it.
  if (const auto deco = rectangle(node, "deco_rect"); deco && deco->size.height > 0) {
    frame->origin.y -= deco->size.height;
    frame->size.height += deco->size.height;
  }
  View view;
  view.window.id = *number;
  view.window.frame = *frame;
  view.window.minimized = hidden;
  view.window.title = text(node, "name").value_or("");
  if (const Json* pid = member(node, "pid"); pid && pid->is_number_integer())
    view.window.process = std::max<std::int64_t>(0, pid->get<std::int64_t>());
  view.window.application = text(node, "app_id").value_or("");
  if (view.window.application.empty()) {
    if (const Json* properties = member(node, "window_properties"))
      view.window.application = text(*properties, "class").value_or("");
  }
  view.floating = text(node, "type") == "floating_con";
  const auto asked = rectangle(node, "window_rect");
  const auto drawn = rectangle(node, "geometry");
  view.drawn = !asked || !drawn || asked->size == drawn->size;
  const Json* focused = member(node, "focused");
  view.focused = focused && focused->is_boolean() && focused->get<bool>();
  return view;
}

// The node's children, the most recently focused first, the others after in tree order.
std::vector<const Json*> childrenInFocusOrder(const Json& node) {
  std::vector<const Json*> children;
  for (const char* key : {"nodes", "floating_nodes"}) {
    const Json* list = member(node, key);
    if (!list || !list->is_array()) continue;
    for (const Json& child : *list) children.push_back(&child);
  }
  const Json* focus = member(node, "focus");
  if (!focus || !focus->is_array() || focus->empty()) return children;
  std::unordered_map<std::uint64_t, std::size_t> rank;
  for (const Json& item : *focus) {
    if (const auto id = identifier(item)) rank.emplace(*id, rank.size());
  }
  const auto rankOf = [&rank](const Json* child) {
    const Json* id = member(*child, "id");
    const auto number = id ? identifier(*id) : std::nullopt;
    const auto it = number ? rank.find(*number) : rank.end();
    return it == rank.end() ? rank.size() : it->second;
  };
  std::vector<std::pair<std::size_t, const Json*>> ranked;
  ranked.reserve(children.size());
  for (const Json* child : children) ranked.emplace_back(rankOf(child), child);
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < ranked.size(); ++i) children[i] = ranked[i].second;
  return children;
}

void collect(const Json& node, bool hidden, std::vector<View>& out) {
  if (!node.is_object()) return;
  hidden = hidden || (text(node, "type") == "workspace" && text(node, "name") == scratchpad);
  if (isView(node)) {
    if (auto view = viewOf(node, hidden)) out.push_back(std::move(*view));
    return;
  }
  for (const Json* child : childrenInFocusOrder(node)) collect(*child, hidden, out);
}

}  // namespace

std::vector<View> views(const Json& tree) {
  std::vector<View> out;
  collect(tree, false, out);
  // Focus arrays are kept per container; the window that has the focus leads in any case.
  std::stable_partition(out.begin(), out.end(), [](const View& v) { return v.focused; });
  std::stable_partition(out.begin(), out.end(), [](const View& v) { return !v.window.minimized; });
  return out;
}

std::optional<View> find(const Json& tree, WindowId id) {
  for (auto& view : views(tree)) {
    if (view.window.id == id) return std::move(view);
  }
  return std::nullopt;
}

}  // namespace orvel::sway_tree
