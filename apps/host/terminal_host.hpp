#pragma once
// HostModel in a terminal: every status change as one line, the session request and the
// pairing secret (only when the output is a terminal, so it never lands in a log), and the
// commands typed on standard input.
// Threading: main executor only, like the model.
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "host/session/host_model.hpp"

namespace orvel {

class TerminalHost {
 public:
  enum class Outcome { carryOn, quit };

  // showSecret: standard output is a terminal.
  TerminalHost(std::shared_ptr<HostModel> model, std::ostream& out, bool showSecret);

  // Prints what changed since the last call; the model's onChange calls it.
  void render();
  // One line typed by the user.
  Outcome command(std::string_view line);

 private:
  void line(const std::string& text);
  void printStatus();

  const std::shared_ptr<HostModel> model_;
  std::ostream& out_;
  const bool showSecret_;
  HostState shown_;
  bool first_ = true;
};

}  // namespace orvel
