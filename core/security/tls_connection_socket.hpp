#pragma once
// The Asio side of TlsConnection, for the listener that hands over accepted sockets.
#include <asio.hpp>

#include "core/security/tls_connection.hpp"

namespace orvel {

struct TlsConnection::AcceptedSocket {
  asio::ip::tcp::socket socket;
};

}  // namespace orvel
