#pragma once
// A host and a client DtlsAssociation joined in memory: each datagram one writes is handed to the
// other by the caller. No socket, no timer, one thread.
#include <memory>

#include "core/media/dtls_association.hpp"
#include "core/runtime/bytes.hpp"

namespace orvel::testing {

struct JoinedDtls {
  JoinedDtls();

  Bytes key;
  Bytes source = {127, 0, 0, 1, 0x12, 0x34};  // the client's address as the host sees it
  std::unique_ptr<DtlsAssociation> host;
  std::unique_ptr<DtlsAssociation> client;

  // Cookie exchange and handshake; false when they did not finish.
  bool establish();
};

}  // namespace orvel::testing
