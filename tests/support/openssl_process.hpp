#pragma once
// The `openssl` command-line tool as a peer (s_client, s_server, ...), with its standard input
// and output on pipes and its standard error discarded. Ended with SIGTERM when dropped.
// Not thread-safe: one owner.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/runtime/bytes.hpp"
#include "core/runtime/file_descriptor.hpp"

namespace orvel::testing {

class OpensslProcess {
 public:
  // arguments follow "openssl": {"s_client", "-connect", ...}.
  explicit OpensslProcess(const std::vector<std::string>& arguments);
  ~OpensslProcess();
  OpensslProcess(const OpensslProcess&) = delete;
  OpensslProcess& operator=(const OpensslProcess&) = delete;

  bool started() const { return pid_ > 0; }
  bool write(ByteView bytes);
  // Reads until count bytes arrived, the output ended, or wait passed.
  Bytes read(std::size_t count, std::chrono::milliseconds wait);
  // Its standard output, for polling.
  int output() const { return output_.get(); }

 private:
  pid_t pid_ = -1;
  FileDescriptor input_;
  FileDescriptor output_;
};

// Lower-case hexadecimal, as openssl's -psk option takes a key.
std::string hexOf(ByteView bytes);

// An s_client that speaks TLS 1.2 (or DTLS 1.2 when datagram) with our PSK identity, cipher
// suite and ALPN to 127.0.0.1:port, and passes application data unchanged.
std::vector<std::string> pskClientArguments(std::uint16_t port, ByteView secret, bool datagram);

}  // namespace orvel::testing
