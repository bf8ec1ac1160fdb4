#include "host/windows/candidate_windows.hpp"

#include <string>
#include <utility>

namespace orvel {

namespace {

// Windows of an unknown process are told apart by their application name.
std::pair<std::int64_t, std::string> ownerOf(const ApplicationWindow& window) {
  return {window.process, window.process != 0 ? std::string() : window.application};
}

}  // namespace

std::vector<ApplicationWindow> candidateWindows(Windows& windows, std::int64_t ownProcess) {
  std::vector<std::pair<std::int64_t, std::string>> owners;
  std::vector<std::vector<ApplicationWindow>> groups;
  for (auto& window : windows.list()) {
    if (window.process != 0 && window.process == ownProcess) continue;
    const auto owner = ownerOf(window);
    std::size_t group = 0;
    while (group < owners.size() && owners[group] != owner) ++group;
    if (group == owners.size()) {
      owners.push_back(owner);
      groups.emplace_back();
    }
    if (groups[group].size() < windowsPerApplication) groups[group].push_back(std::move(window));
  }
  std::vector<ApplicationWindow> result;
  for (auto& group : groups) {
    for (auto& window : group) result.push_back(std::move(window));
  }
  return result;
}

}  // namespace orvel
