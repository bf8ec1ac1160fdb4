#include "core/media/datagram_bio.hpp"

#include <algorithm>
#include <cstring>
#include <new>

namespace orvel::DatagramBio {

namespace {

struct Buffers {
  Bytes incoming;  // emptied once read, keeping its capacity
  Bytes outgoing;
};

Buffers& buffersOf(BIO* bio) {
  return *static_cast<Buffers*>(BIO_get_data(bio));
}

int write(BIO* bio, const char* data, int length) {
  BIO_clear_retry_flags(bio);
  if (length <= 0) return 0;
  auto& outgoing = buffersOf(bio).outgoing;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
  outgoing.insert(outgoing.end(), bytes, bytes + length);
  return length;
}

// DTLS reads a datagram at a time; a read buffer too small for it gets its start, as from a
// datagram socket.
int read(BIO* bio, char* data, int length) {
  BIO_clear_retry_flags(bio);
  auto& incoming = buffersOf(bio).incoming;
  if (incoming.empty()) {
    BIO_set_retry_read(bio);
    return -1;
  }
  const auto size = std::min(incoming.size(), static_cast<std::size_t>(std::max(length, 0)));
  std::memcpy(data, incoming.data(), size);
  incoming.clear();
  return static_cast<int>(size);
}

// As a memory BIO answers: datagram queries are unsupported (0), which OpenSSL tolerates.
long control(BIO* bio, int command, long, void*) {
  auto& buffers = buffersOf(bio);
  switch (command) {
    case BIO_CTRL_FLUSH:
      return 1;
    case BIO_CTRL_PENDING:
      return static_cast<long>(buffers.incoming.size());
    case BIO_CTRL_WPENDING:
      return static_cast<long>(buffers.outgoing.size());
    case BIO_CTRL_RESET:
      buffers.incoming.clear();
      buffers.outgoing.clear();
      return 1;
    default:
      return 0;
  }
}

int construct(BIO* bio) {
  auto* buffers = new (std::nothrow) Buffers;
  if (!buffers) return 0;
  BIO_set_data(bio, buffers);
  BIO_set_init(bio, 1);
  return 1;
}

int destroy(BIO* bio) {
  delete static_cast<Buffers*>(BIO_get_data(bio));
  BIO_set_data(bio, nullptr);
  return 1;
}

const BIO_METHOD* method() {
  static BIO_METHOD* const made = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "orvel datagram");
    if (m) {
      BIO_meth_set_write(m, write);
      BIO_meth_set_read(m, read);
      BIO_meth_set_ctrl(m, control);
      BIO_meth_set_create(m, construct);
      BIO_meth_set_destroy(m, destroy);
    }
    return m;
  }();
  return made;
}

}  // namespace

BIO* create() {
  const BIO_METHOD* m = method();
  return m ? BIO_new(m) : nullptr;
}

void put(BIO* bio, ByteView datagram) {
  buffersOf(bio).incoming.assign(datagram.begin(), datagram.end());
}

bool unread(BIO* bio) {
  return !buffersOf(bio).incoming.empty();
}

void take(BIO* bio, Bytes& out) {
  auto& outgoing = buffersOf(bio).outgoing;
  out.swap(outgoing);
  outgoing.clear();
}

}  // namespace orvel::DatagramBio
