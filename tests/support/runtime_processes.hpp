#pragma once
// Test helper: the processes a private desktop started, found by its runtime folder in their
// environment (XDG_RUNTIME_DIR), so a test stops them by PID and nothing else.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace orvel::testing {

// Every process but this one whose XDG_RUNTIME_DIR is runtimeDir.
inline std::vector<pid_t> processesOfRuntimeDir(const std::filesystem::path& runtimeDir) {
  std::vector<pid_t> found;
  const std::string marker = "XDG_RUNTIME_DIR=" + runtimeDir.string();
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    if (pid == ::getpid()) continue;
    std::ifstream in(entry.path() / "environ", std::ios::binary);
    std::string variable;
    while (std::getline(in, variable, '\0')) {
      if (variable == marker) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

}  // namespace orvel::testing
