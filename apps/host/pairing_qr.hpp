#pragma once
// The pairing secret as a QR code for a terminal: two rows of modules per line, drawn with
// half blocks. Light modules are the drawn ones, so the code reads right on the usual dark
// terminal (light text on a dark background), with the standard quiet zone around it.
#include <string>
#include <vector>

namespace orvel {

// Modules of light margin around the code that a reader needs.
constexpr int qrQuietZone = 4;

// The code's modules, row by row, true for dark; empty when the text cannot be encoded.
std::vector<std::vector<bool>> qrModules(const std::string& text);

// The modules as terminal lines ending in '\n'; empty when the text cannot be encoded.
std::string terminalQr(const std::string& text);

}  // namespace orvel
