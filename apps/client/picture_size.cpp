#include "apps/client/picture_size.hpp"

#include <sstream>

namespace orvel {

std::optional<std::pair<int, int>> parsePictureSize(const std::string& text) {
  int width = 0;
  int height = 0;
  char x = 0;
  std::istringstream in(text);
  if (!(in >> width >> x >> height) || x != 'x' || width <= 0 || height <= 0 || !in.eof())
    return std::nullopt;
  return std::pair{width, height};
}

}  // namespace orvel
