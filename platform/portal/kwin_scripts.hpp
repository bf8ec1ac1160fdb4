#pragma once
// Runs short scripts in KWin through its scripting interface on the session bus: each script is
// written to a private file (0600), loaded under a name of its own, run and unloaded. It answers
// by calling back into this process (KWin's callDBus) on a bus connection of this object's own,
// which takes an answer only from KWin and only for a script still waiting. Every wait is
// bounded. Costs about 5 ms a script here, no state left in KWin.
// Thread-safe: callers take turns. KWin numbers a script by how many it holds, so a script loaded
// while another of ours is still being let go would share that one's number and never run.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

using GDBusConnection = struct _GDBusConnection;

namespace orvel {

class KWinScripts {
 public:
  // How long running a script may take, its answer and every call to KWin included.
  static constexpr auto patience = std::chrono::seconds(2);
  using Deadline = std::chrono::steady_clock::time_point;

  // busAddress: the bus KWin is on, the session bus when empty. An error text when KWin is not
  // there.
  static std::variant<std::unique_ptr<KWinScripts>, std::string> open(
      const std::string& busAddress);
  ~KWinScripts();
  KWinScripts(const KWinScripts&) = delete;
  KWinScripts& operator=(const KWinScripts&) = delete;

  // Runs body, which ends by calling answer(text) (defined before it). The text; nothing when
  // KWin did not run the script or it did not answer in time.
  std::optional<std::string> run(const std::string& body);

  struct Answers;

 private:
  KWinScripts(GDBusConnection* bus, std::filesystem::path folder);

  std::optional<std::string> owner(Deadline deadline);
  std::optional<int> load(const std::string& owner, const std::filesystem::path& file,
                          const std::string& name, Deadline deadline);
  bool start(const std::string& owner, int id, Deadline deadline);
  // Returns once KWin has let the script go, or at the deadline.
  void unload(const std::string& owner, const std::string& name, Deadline deadline);

  GDBusConnection* const bus_;
  const std::filesystem::path folder_;
  const std::shared_ptr<Answers> answers_;
  unsigned filter_ = 0;
  std::mutex turn_;  // one script in KWin at a time
  std::uint64_t scripts_ = 0;
  // KWin 6 keeps a loaded script under /Scripting; KWin 5 at the root.
  bool underScripting_ = false;
};

}  // namespace orvel
