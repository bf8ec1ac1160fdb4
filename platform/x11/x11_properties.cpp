#include "platform/x11/x11_properties.hpp"

namespace orvel {

std::vector<unsigned long> cardinalProperty(Display* x, Window window, Atom property, Atom type) {
  Atom actualType = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> result;
  if (XGetWindowProperty(x, window, property, 0, 65536, False, type, &actualType, &format, &count,
                         &after, &data) == Success &&
      data && format == 32) {
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    result.assign(items, items + count);
  }
  if (data) XFree(data);
  return result;
}

std::string textProperty(Display* x, Window window, Atom property, Atom type, long maximumBytes) {
  Atom actualType = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::string result;
  // The length is counted in 32-bit units.
  if (XGetWindowProperty(x, window, property, 0, (maximumBytes + 3) / 4, False, type, &actualType,
                         &format, &count, &after, &data) == Success &&
      data && format == 8) {
    result.assign(reinterpret_cast<const char*>(data), count);
  }
  if (data) XFree(data);
  return result;
}

}  // namespace orvel
