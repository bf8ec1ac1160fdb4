#pragma once
// A blocking client of sway's IPC socket: one request at a time, each answered within a timeout
// or given up. A connection that failed or timed out is dropped, and the next request connects
// afresh, so a late reply is never taken for the answer to a later request. Replies larger than
// sway_ipc::maximumPayload, or not JSON, are errors. Failures come back as text.
// Thread-safe: one mutex, held for a whole request.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/file_descriptor.hpp"
#include "platform/wlroots/sway_ipc_codec.hpp"

namespace orvel {

class SwayIpc {
 public:
  using CommandResult = sway_ipc::CommandResult;
  template <class T>
  using Result = sway_ipc::Result<T>;

  static constexpr std::chrono::milliseconds defaultTimeout{3000};

  // socketPath: sway's IPC socket; the one SWAYSOCK names when absent. Nothing connects yet.
  explicit SwayIpc(std::optional<std::string> socketPath = std::nullopt,
                   std::chrono::milliseconds timeout = defaultTimeout);
  SwayIpc(const SwayIpc&) = delete;
  SwayIpc& operator=(const SwayIpc&) = delete;

  const std::string& socketPath() const { return path_; }

  // Commands separated by ';' or ',' (one criteria list applies up to the next ';'); one
  // result per command run. Arguments that come from elsewhere go through quoted() or
  // criterion().
  Result<std::vector<CommandResult>> runCommand(std::string_view commands);
  // Nothing when every command succeeded; otherwise the first reason.
  std::optional<std::string> run(std::string_view commands);
  Result<Json> getTree();
  Result<Json> getOutputs();
  Result<Json> getVersion();
  // Any request whose reply is JSON.
  Result<Json> request(sway_ipc::MessageType type, std::string_view payload);

  // argument as one double-quoted word of a command, whatever it holds: sway's splitting into
  // commands and words honours the backslashes before '"' and '\'.
  static std::string quoted(std::string_view argument);
  // A criterion, for inside [...], that matches the property key exactly: an anchored regular
  // expression in which every ASCII character other than a letter or digit is written \xHH, so
  // the value holds no quote, bracket or separator for the criteria parser to end on.
  static std::string criterion(std::string_view key, std::string_view value);

 private:
  using Deadline = std::chrono::steady_clock::time_point;
  std::optional<std::string> connectLocked();
  std::optional<std::string> sendLocked(const Bytes& message, Deadline deadline);
  std::optional<std::string> receiveLocked(std::uint8_t* into, std::size_t size, Deadline deadline);
  Result<Json> exchangeLocked(sway_ipc::MessageType type, std::string_view payload);

  const std::string path_;
  const std::chrono::milliseconds timeout_;
  std::mutex mutex_;
  FileDescriptor socket_;
};

}  // namespace orvel
