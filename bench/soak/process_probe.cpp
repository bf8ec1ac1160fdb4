#include "bench/soak/process_probe.hpp"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace orvel::soak {

namespace {

std::string procPath(pid_t pid, const char* leaf) {
  return "/proc/" + std::to_string(pid) + "/" + leaf;
}

// The inodes of the process's sockets.
std::set<std::string> socketInodes(pid_t pid) {
  std::set<std::string> inodes;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(procPath(pid, "fd"), error)) {
    const auto target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.starts_with("socket:["))
      inodes.insert(target.substr(8, target.size() - 9));
  }
  return inodes;
}

}  // namespace

ProcessUse processUse(pid_t pid) {
  ProcessUse use;
  std::error_code error;
  for (std::filesystem::directory_iterator it(procPath(pid, "fd"), error), end; !error && it != end;
       it.increment(error))
    ++use.descriptors;
  std::ifstream status(procPath(pid, "status"));
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) use.residentKiB = std::stoul(line.substr(6));
  return use;
}

std::vector<std::uint16_t> udpPorts(pid_t pid) {
  const auto inodes = socketInodes(pid);
  std::vector<std::uint16_t> ports;
  std::ifstream table(procPath(pid, "net/udp"));
  std::string line;
  std::getline(table, line);  // the column titles
  while (std::getline(table, line)) {
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode;
    const auto colon = local.find(':');
    if (colon == std::string::npos || !inodes.contains(inode)) continue;
    ports.push_back(static_cast<std::uint16_t>(std::stoul(local.substr(colon + 1), nullptr, 16)));
  }
  return ports;
}

}  // namespace orvel::soak
