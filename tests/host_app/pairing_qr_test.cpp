#include "apps/host/pairing_qr.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/child_process.hpp"
#include "tests/support/temporary_folder.hpp"

namespace orvel {
namespace {

// The terminal text read back as a grid of light (true) and dark cells, two rows a line.
std::vector<std::vector<bool>> readTerminal(const std::string& text) {
  std::vector<std::vector<bool>> rows;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    std::vector<bool> top;
    std::vector<bool> bottom;
    for (std::size_t i = 0; i < line.size();) {
      if (line[i] == ' ') {
        top.push_back(false);
        bottom.push_back(false);
        ++i;
        continue;
      }
      const std::string glyph = line.substr(i, 3);
      top.push_back(glyph == "\u2588" || glyph == "\u2580");
      bottom.push_back(glyph == "\u2588" || glyph == "\u2584");
      i += 3;
    }
    rows.push_back(top);
    rows.push_back(bottom);
  }
  return rows;
}

// What zbarimg reads from the grid drawn four pixels a cell, light as white.
std::string decode(const std::vector<std::vector<bool>>& grid, const std::filesystem::path& file) {
  constexpr int scale = 4;
  const int width = static_cast<int>(grid.front().size()) * scale;
  const int height = static_cast<int>(grid.size()) * scale;
  std::ofstream out(file, std::ios::binary);
  out << "P5\n" << width << " " << height << "\n255\n";
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) out.put(grid[y / scale][x / scale] ? '\xff' : '\0');
  out.close();
  testing::ChildProcess zbar("zbarimg", {"--quiet", "--raw", "--nodbus", file.string()},
                             std::map<std::string, std::string>{});
  zbar.waitForExit();
  auto text = zbar.output();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

TEST(PairingQr, WhatTheTerminalShowsScansAsTheSecret) {
  testing::TemporaryFolder folder;
  for (const std::string secret : {"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=",
                                   "//////////////////////////////////////////8="}) {
    SCOPED_TRACE(secret);
    const auto terminal = terminalQr(secret);
    ASSERT_FALSE(terminal.empty());
    auto grid = readTerminal(terminal);
    const auto modules = qrModules(secret);
    // A whole number of lines holds the code and its four-module quiet zone on every side.
    const std::size_t side = modules.size() + 8;
    ASSERT_GE(grid.size(), side);
    grid.resize(side);
    for (const auto& row : grid) ASSERT_EQ(row.size(), side);
    for (std::size_t y = 0; y < side; ++y)
      for (std::size_t x = 0; x < side; ++x) {
        const bool inCode = x >= 4 && y >= 4 && x < side - 4 && y < side - 4;
        EXPECT_EQ(grid[y][x], inCode ? !modules[y - 4][x - 4] : true) << x << "," << y;
      }
    EXPECT_EQ(decode(grid, folder.path() / "code.pgm"), secret);
  }
}

TEST(PairingQr, TextTooLongForAnyCodeGivesNothing) {
  EXPECT_TRUE(terminalQr(std::string(8000, 'x')).empty());
  EXPECT_TRUE(qrModules(std::string(8000, 'x')).empty());
}

}  // namespace
}  // namespace orvel
