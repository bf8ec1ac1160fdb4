#pragma once
// The host's DTLS handshakes before it adopts a peer: ClientHellos are answered statelessly with
// a cookie, and each source that returns its cookie gets its own association, handshake and
// time-out, side by side with the others. A peer with another key gets no alert and just never
// finishes, so serving one source at a time would let anyone who finds the port hold it for a
// whole time-out; here the first source to complete the handshake with the session's key is
// the one handed over, and the rest are dropped. Sources beyond the limit are ignored until a
// handshake ends, so memory stays bounded whatever the network sends.
// Owns no socket and no timer: datagrams go out through the send function, and the owner calls
// wake() at nextWake(). Confined to its owner's queue.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "core/media/datagram_port.hpp"
#include "core/media/dtls_association.hpp"
#include "core/media/dtls_cookie_secret.hpp"
#include "core/runtime/bytes.hpp"
#include "core/runtime/clock.hpp"
#include "core/security/secure_transport.hpp"

namespace orvel {

class DtlsHandshakes {
 public:
  using Endpoint = DatagramPort::Endpoint;
  struct Limits {
    std::size_t inProgress = 4;
    // From the returned cookie to the end of the handshake; as long as the association may
    // stay silent once it runs.
    Nanos timeout = std::chrono::seconds(3);
  };
  // One datagram to a source; false on a socket fault.
  using Send = std::function<bool(const Endpoint& to, ByteView datagram)>;

  struct Established {
    Endpoint source;
    std::unique_ptr<DtlsAssociation> association;
  };
  struct Step {
    bool fault = false;                      // the socket failed
    std::optional<Established> established;  // a handshake completed: everything else dropped
  };

  DtlsHandshakes(TransportParameters parameters, DtlsCookieSecret secret, Limits limits, Send send);
  ~DtlsHandshakes();
  DtlsHandshakes(const DtlsHandshakes&) = delete;
  DtlsHandshakes& operator=(const DtlsHandshakes&) = delete;

  // A datagram from source, at now (uptime nanoseconds).
  Step receive(const Endpoint& source, ByteView datagram, std::uint64_t now);
  // Retransmits due flights and ends handshakes past their time-out; true unless the socket
  // failed.
  bool wake(std::uint64_t now);
  // When wake() next has work; absent while no handshake runs.
  std::optional<std::uint64_t> nextWake(std::uint64_t now) const;

  std::size_t inProgress() const { return running_.size(); }

 private:
  struct Running {
    std::unique_ptr<DtlsAssociation> association;
    std::uint64_t deadline;
  };
  using Entry = std::map<Endpoint, Running>::iterator;

  Step advance(Entry entry);
  bool flush(const Endpoint& to, DtlsAssociation& association);

  const TransportParameters parameters_;
  const DtlsCookieSecret secret_;
  const Limits limits_;
  const Send send_;
  std::unique_ptr<DtlsAssociation> listening_;  // the stateless cookie exchange
  std::map<Endpoint, Running> running_;
};

}  // namespace orvel
