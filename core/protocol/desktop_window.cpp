#include "core/protocol/desktop_window.hpp"

#include "core/runtime/graphemes.hpp"

namespace orvel {

DesktopWindow::DesktopWindow(Uuid i, std::string_view app, std::string_view t)
    : id(i), application(prefixGraphemes(app, 100)), title(prefixGraphemes(t, 160)) {}

Json DesktopWindow::toJson() const {
  Json j = Json::object();
  json::put(j, "id", id);
  json::put(j, "application", application);
  json::put(j, "title", title);
  return j;
}

DesktopWindow DesktopWindow::fromJson(const Json& j) {
  DesktopWindow w;
  w.id = json::required<Uuid>(j, "id");
  w.application = json::required<std::string>(j, "application");
  w.title = json::required<std::string>(j, "title");
  return w;
}

}  // namespace orvel
