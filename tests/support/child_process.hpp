#pragma once
// A program run by a test: arguments, extra environment, standard input on a pipe, standard
// output and error together on another, read as lines with a bound on every wait. Ended with
// SIGKILL when dropped while still running.
// Not thread-safe: one owner.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/file_descriptor.hpp"

namespace orvel::testing {

class ChildProcess {
 public:
  static constexpr auto patience = std::chrono::seconds(20);

  // program is a path or a name looked up in PATH.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  bool writeLine(const std::string& line);
  // Writes all of text to its standard input, then closes that.
  bool writeAndClose(std::string_view text);
  // Everything it writes until its output ends (standard input closed first); nothing when
  // the output has not ended within wait.
  std::optional<std::string> readAll(std::chrono::milliseconds wait = patience);
  // Reads until a line containing text arrives after the last line found; false when the
  // output ends or wait passes.
  bool waitForLine(const std::string& text, std::chrono::milliseconds wait = patience);
  // Every line read so far, the unfinished last one included.
  std::string output() const { return output_; }
  void signal(int number);
  // The exit status (128 + signal for a signalled end); nothing when it is still running
  // after wait. Reads the output meanwhile so the child never blocks on a full pipe.
  std::optional<int> waitForExit(std::chrono::milliseconds wait = patience);

 private:
  // Appends what is available within wait; false at the end of the output.
  bool readSome(std::chrono::milliseconds wait);

  pid_t pid_ = -1;
  std::optional<int> status_;
  FileDescriptor input_;
  FileDescriptor outputPipe_;
  std::string output_;
  std::size_t searched_ = 0;  // where the next wait starts looking
};

}  // namespace orvel::testing
