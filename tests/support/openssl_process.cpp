#include "tests/support/openssl_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

extern char** environ;

namespace orvel::testing {

OpensslProcess::OpensslProcess(const std::vector<std::string>& arguments) {
  int input[2];
  int output[2];
  if (::pipe2(input, O_CLOEXEC) != 0) return;
  if (::pipe2(output, O_CLOEXEC) != 0) {
    ::close(input[0]);
    ::close(input[1]);
    return;
  }
  const FileDescriptor childInput(input[0]);
  const FileDescriptor childOutput(output[1]);
  input_ = FileDescriptor(input[1]);
  output_ = FileDescriptor(output[0]);

  std::vector<std::string> words = {"openssl"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, childInput.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, childOutput.get(), 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
}

OpensslProcess::~OpensslProcess() {
  input_.close();
  output_.close();
  if (started()) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool OpensslProcess::write(ByteView bytes) {
  return ::write(input_.get(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

Bytes OpensslProcess::read(std::size_t count, std::chrono::milliseconds wait) {
  Bytes out;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (out.size() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd ready{output_.get(), POLLIN, 0};
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
    std::uint8_t buffer[4096];
    const ssize_t n = ::read(output_.get(), buffer, std::min(sizeof buffer, count - out.size()));
    if (n <= 0) break;
    out.insert(out.end(), buffer, buffer + n);
  }
  return out;
}

std::string hexOf(ByteView bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (const auto byte : bytes) {
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

std::vector<std::string> pskClientArguments(std::uint16_t port, ByteView secret, bool datagram) {
  return {"s_client",      datagram ? "-dtls1_2" : "-tls1_2",
          "-connect",      "127.0.0.1:" + std::to_string(port),
          "-psk",          hexOf(secret),
          "-psk_identity", "orvel-pairing-v1",
          "-cipher",       "PSK-AES128-GCM-SHA256",
          "-alpn",         "orvel/1",
          "-quiet",        "-no_ign_eof",
          "-nocommands"};
}

}  // namespace orvel::testing
