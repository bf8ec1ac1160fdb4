#pragma once
// The BIO a DTLS association reads and writes instead of a socket: a read hands OpenSSL the one
// datagram last put in, whole; the records OpenSSL writes collect into the datagram to send.
// Both buffers keep their capacity, and the outgoing one is taken by swapping, so a record
// costs no allocation and no extra copy. Confined to its association's thread.
#include <openssl/bio.h>

#include "core/runtime/bytes.hpp"

namespace orvel::DatagramBio {

// A new BIO, or nullptr when OpenSSL cannot make one. The caller owns it (BIO_free, or hand it
// to SSL_set_bio as both read and write BIO).
BIO* create();

// The next datagram for OpenSSL to read; whatever it had not read of the last one is dropped.
void put(BIO* bio, ByteView datagram);
// True while OpenSSL has not read the datagram last put in.
bool unread(BIO* bio);
// Everything written since the last take, swapped into out (whose old contents are dropped).
void take(BIO* bio, Bytes& out);

}  // namespace orvel::DatagramBio
