#include "apps/host/pairing_qr.hpp"

#include <qrencode.h>

#include <memory>

namespace orvel {

std::vector<std::vector<bool>> qrModules(const std::string& text) {
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M), QRcode_free);
  if (!code) return {};
  std::vector<std::vector<bool>> rows(static_cast<std::size_t>(code->width));
  for (int y = 0; y < code->width; ++y) {
    for (int x = 0; x < code->width; ++x)
      rows[static_cast<std::size_t>(y)].push_back(code->data[y * code->width + x] & 1);
  }
  return rows;
}

std::string terminalQr(const std::string& text) {
  const auto modules = qrModules(text);
  if (modules.empty()) return {};
  const int size = static_cast<int>(modules.size()) + 2 * qrQuietZone;
  auto light = [&](int x, int y) {
    x -= qrQuietZone;
    y -= qrQuietZone;
    const int width = static_cast<int>(modules.size());
    if (x < 0 || y < 0 || x >= width || y >= width) return true;
    return !modules[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
  };
  std::string out;
  for (int y = 0; y < size; y += 2) {
    for (int x = 0; x < size; ++x) {
      const bool top = light(x, y);
      const bool bottom = y + 1 < size ? light(x, y + 1) : false;
      out += top && bottom ? "\u2588" : top ? "\u2580" : bottom ? "\u2584" : " ";
    }
    out += '\n';
  }
  return out;
}

}  // namespace orvel
