#include "core/protocol/cursor_info.hpp"

#include <cmath>

namespace orvel {

namespace {
bool within(double v, double low, double high) {
  return std::isfinite(v) && v >= low && v <= high;
}
}  // namespace

bool CursorInfo::isValid() const {
  return png.size() <= 65'536 && within(width, 1, 128) && within(height, 1, 128) &&
         within(hotX, 0, width) && within(hotY, 0, height) && within(x, 0, 1) && within(y, 0, 1);
}

Json CursorInfo::toJson() const {
  Json j = Json::object();
  json::put(j, "png", png);
  json::put(j, "width", width);
  json::put(j, "height", height);
  json::put(j, "hotX", hotX);
  json::put(j, "hotY", hotY);
  json::put(j, "x", x);
  json::put(j, "y", y);
  return j;
}

CursorInfo CursorInfo::fromJson(const Json& j) {
  CursorInfo c;
  c.png = json::required<Bytes>(j, "png");
  c.width = json::required<double>(j, "width");
  c.height = json::required<double>(j, "height");
  c.hotX = json::required<double>(j, "hotX");
  c.hotY = json::required<double>(j, "hotY");
  c.x = json::required<double>(j, "x");
  c.y = json::required<double>(j, "y");
  return c;
}

}  // namespace orvel
