#pragma once
// A small text format for scripted input: one event per line, read into the RemoteInput records
// the client sends and the waits between them. Plain value; parse is pure.
//
//   # a comment; blank lines are skipped; "#" after a command starts a comment too
//   move X Y [MODIFIER...]            pointer to X, Y, fractions 0-1 of the picture
//   down BUTTON [X Y] [MODIFIER...]   press left, right or middle (at X, Y, else where it is)
//   up BUTTON [X Y] [MODIFIER...]     release it
//   click BUTTON [X Y] [MODIFIER...]  press and release
//   scroll DX DY [MODIFIER...]        scroll by pixels: DX across, DY down (negative: up)
//   key CODE down|up|press [MODIFIER...]  Mac virtual key code 0-127
//   type TEXT                         everything after "type " as key presses (US layout:
//                                     letters, digits, space, punctuation; "#" is typed too)
//   wait MILLISECONDS                 pause before the next event
//   release                           release every key and button the host holds for us
//
// MODIFIER is shift, control (ctrl), option (alt), command (cmd), capslock or fn. The pointer
// starts in the middle of the picture.
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/protocol/remote_input.hpp"

namespace orvel {

// One step of a script: an event to send, or a pause.
using InputStep = std::variant<RemoteInput, std::chrono::milliseconds>;

// A line the format does not allow. what() reads "line N: problem".
class InputScriptError : public std::runtime_error {
 public:
  InputScriptError(int line, const std::string& problem);
  int line() const { return line_; }

 private:
  int line_;
};

struct InputScript {
  static constexpr std::chrono::milliseconds longestWait = std::chrono::minutes(10);

  std::vector<InputStep> steps;

  // Throws InputScriptError for the first malformed line.
  static InputScript parse(std::string_view text);
  // Throws InputScriptError, or std::runtime_error when the file cannot be read.
  static InputScript load(const std::filesystem::path& path);
};

}  // namespace orvel
