#pragma once
// The real orvel-host and orvel-client on 127.0.0.1 against a private desktop that a subclass
// provides (Xvfb or sway): a pairing secret and a wrong one, a private home, and the two
// programs started in them. Scenarios that only check the wire run on every desktop through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.hpp"
#include "tests/support/temporary_folder.hpp"

namespace orvel::testing {

class HostClientRig {
 public:
  static constexpr const char* invalidMessageText = "Invalid ORVEL message";

  HostClientRig() {
    std::ofstream(secretFile()) << "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=\n";
    std::ofstream(wrongSecretFile()) << "HwECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=\n";
  }
  virtual ~HostClientRig() = default;

  std::string secretFile() const { return (folder_.path() / "secret").string(); }
  std::string wrongSecretFile() const { return (folder_.path() / "wrong").string(); }
  const std::filesystem::path& folder() const { return folder_.path(); }

  // The desktop's variables and a private home for both programs.
  std::map<std::string, std::string> environment() const {
    auto variables = desktopEnvironment();
    variables["XDG_DATA_HOME"] = (folder_.path() / "data").string();
    variables["XDG_CONFIG_HOME"] = (folder_.path() / "config").string();
    variables["HOME"] = folder_.path().string();
    return variables;
  }

  std::unique_ptr<ChildProcess> startHost(std::vector<std::string> flags) {
    flags.insert(flags.begin(), {"--headless", "--secret-file", secretFile()});
    auto host = std::make_unique<ChildProcess>(ORVEL_HOST_BINARY, flags, environment());
    EXPECT_TRUE(host->waitForLine("Listening on 127.0.0.1:48100")) << host->output();
    return host;
  }
  std::unique_ptr<ChildProcess> startClient(std::vector<std::string> flags,
                                            const std::string& secret = {}) {
    flags.insert(flags.begin(), {"--secret-file", secret.empty() ? secretFile() : secret});
    return std::make_unique<ChildProcess>(ORVEL_CLIENT_BINARY, flags, environment());
  }
  // Connects with the given shape and waits until the host accepts, its display result named;
  // the client runs on.
  std::unique_ptr<ChildProcess> connect(const std::string& size, std::vector<std::string> flags,
                                        const std::string& displayResult) {
    flags.insert(flags.begin(), {"--size", size, "--seconds", "30"});
    auto client = startClient(flags);
    EXPECT_TRUE(client->waitForLine("Accepted: " + size)) << client->output();
    EXPECT_NE(client->output().find("(" + displayResult + ")"), std::string::npos)
        << client->output();
    return client;
  }

 protected:
  virtual std::map<std::string, std::string> desktopEnvironment() const = 0;

  TemporaryFolder folder_{"orvel-e2e"};
};

// A file of size bytes that is not all one value; returns its path.
inline std::string makeFile(const std::filesystem::path& path, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  std::string block(1 << 16, '\0');
  for (std::size_t written = 0; written < size; written += block.size()) {
    for (std::size_t i = 0; i < block.size(); ++i)
      block[i] = static_cast<char>((written + i) * 2654435761u >> 13);
    out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - written)));
  }
  return path.string();
}

// The scenarios every desktop runs; what a client sees of the host whatever its backend.
void requestsWaitForApproval(HostClientRig& rig);
void onlyThePairedClientGetsInAndABrokenOneIsSentAway(HostClientRig& rig, const std::string& size,
                                                      const std::string& oddSize);
void transferCutShortLeavesNoPartialFile(HostClientRig& rig);

}  // namespace orvel::testing
