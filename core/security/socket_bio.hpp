#pragma once
// An OpenSSL BIO over a connected, non-blocking socket that OpenSSL reads and writes itself.
// Unlike OpenSSL's own socket BIO it sends with MSG_NOSIGNAL: a peer that has gone away makes a
// write fail with EPIPE instead of ending the process with SIGPIPE. It never closes the socket.
#include <openssl/bio.h>

namespace orvel {

// A new BIO on fd, or nullptr when OpenSSL cannot make one. The caller owns it (BIO_free, or
// hand it to SSL_set_bio).
BIO* newSocketBio(int fd);

}  // namespace orvel
