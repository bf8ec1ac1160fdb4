#include "platform/portal/kwin_window_scripts.hpp"

#include <cmath>
#include <set>

#include "core/runtime/json_codec.hpp"

namespace orvel::kwin_window_scripts {

namespace {

// Every window KWin manages, in no particular order (KWin 6 renamed clientList).
constexpr const char* allWindows =
    "var all = workspace.windowList ? workspace.windowList() : workspace.clientList();\n";

// Farther from the origin than any desktop reaches.
constexpr double farthest = 1 << 20;

// Sets c to the window whose internalId is window, or null.
std::string findWindow(const Uuid& window) {
  return std::string(allWindows) + "var id = \"{" + window.text() +
         "}\";\n"
         "var c = null;\n"
         "for (var i = 0; i < all.length; ++i)\n"
         "  if (String(all[i].internalId).toUpperCase() === id) c = all[i];\n";
}

std::optional<long> coordinate(double value, double least) {
  if (!std::isfinite(value) || std::fabs(value) > farthest) return std::nullopt;
  const long rounded = std::lround(value);
  if (rounded < least) return std::nullopt;
  return rounded;
}

// text cut to whole characters within maximumTitleBytes.
std::string bounded(std::string text) {
  if (text.size() <= maximumTitleBytes) return text;
  std::size_t end = maximumTitleBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

// KWin writes internalId in braces.
std::optional<Uuid> keyOf(const std::string& id) {
  if (id.size() < 2 || id.front() != '{' || id.back() != '}') return std::nullopt;
  return Uuid::parse(std::string_view(id).substr(1, id.size() - 2));
}

std::optional<ListedWindow> entryOf(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  try {
    const auto key = keyOf(json::required<std::string>(entry, "id"));
    if (!key) return std::nullopt;
    ListedWindow listed{*key, {}};
    auto& window = listed.window;
    window.title = bounded(json::required<std::string>(entry, "title"));
    window.application = bounded(json::required<std::string>(entry, "app"));
    // KWin's own windows, and some X11 ones, have no process it knows.
    window.process = json::optional<std::int32_t>(entry, "pid").value_or(0);
    if (window.process < 0) window.process = 0;
    window.frame =
        Rect{{json::required<double>(entry, "x"), json::required<double>(entry, "y")},
             {json::required<double>(entry, "width"), json::required<double>(entry, "height")}};
    window.minimized = json::required<bool>(entry, "minimized");
    return listed;
  } catch (const JsonError&) {
    return std::nullopt;
  }
}

}  // namespace

std::string listScript() {
  const std::string units = std::to_string(maximumTitleUnits);
  return std::string(allWindows) +
         "function cut(text) {\n"
         "  var t = String(text).substr(0, " +
         units +
         ");\n"
         "  // A cut through a surrogate pair would leave half a character.\n"
         "  return /[\\ud800-\\udbff]$/.test(t) ? t.slice(0, -1) : t;\n"
         "}\n"
         "var shown = all.filter(function (c) { return c.normalWindow || c.dialog; });\n"
         "shown.sort(function (a, b) { return b.stackingOrder - a.stackingOrder; });\n"
         "answer(JSON.stringify(shown.slice(0, " +
         std::to_string(maximumWindows) +
         ").map(function (c) {\n"
         "  var g = c.frameGeometry;\n"
         "  return {id: String(c.internalId), title: cut(c.caption), pid: c.pid,\n"
         "          app: cut(c.resourceClass), x: g.x, y: g.y, width: g.width,\n"
         "          height: g.height, minimized: c.minimized};\n"
         "})));\n";
}

std::optional<std::string> moveScript(const Uuid& window, const Rect& frame) {
  const auto x = coordinate(frame.minX(), -farthest);
  const auto y = coordinate(frame.minY(), -farthest);
  const auto width = coordinate(frame.size.width, 1);
  const auto height = coordinate(frame.size.height, 1);
  if (!x || !y || !width || !height) return std::nullopt;
  return findWindow(window) + "if (c) c.frameGeometry = {x: " + std::to_string(*x) +
         ", y: " + std::to_string(*y) + ", width: " + std::to_string(*width) +
         ", height: " + std::to_string(*height) +
         "};\n"
         "answer(c ? \"moved\" : \"gone\");\n";
}

std::string raiseScript(const Uuid& window) {
  return findWindow(window) +
         "if (c) {\n"
         "  c.minimized = false;\n"
         "  if (\"activeWindow\" in workspace) workspace.activeWindow = c;\n"
         "  else workspace.activeClient = c;\n"
         "}\n"
         "answer(c ? \"raised\" : \"gone\");\n";
}

std::vector<ListedWindow> readList(std::string_view answer) {
  if (answer.size() > maximumAnswerBytes) return {};
  Json list;
  try {
    list =
        json::parse(ByteView(reinterpret_cast<const std::uint8_t*>(answer.data()), answer.size()));
  } catch (const JsonError&) {
    return {};
  }
  if (!list.is_array()) return {};
  std::vector<ListedWindow> windows;
  std::set<Uuid> seen;
  for (const auto& entry : list) {
    if (windows.size() == maximumWindows) break;
    auto listed = entryOf(entry);
    if (listed && seen.insert(listed->key).second) windows.push_back(std::move(*listed));
  }
  return windows;
}

}  // namespace orvel::kwin_window_scripts
