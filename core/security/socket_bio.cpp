#include "core/security/socket_bio.hpp"

#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

namespace orvel {

namespace {

int socketOf(BIO* bio) {
  return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
}

bool retryable(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

int socketWrite(BIO* bio, const char* data, int length) {
  BIO_clear_retry_flags(bio);
  const auto sent = ::send(socketOf(bio), data, static_cast<std::size_t>(length), MSG_NOSIGNAL);
  if (sent < 0 && retryable(errno)) BIO_set_retry_write(bio);
  return static_cast<int>(sent);
}

int socketRead(BIO* bio, char* data, int length) {
  BIO_clear_retry_flags(bio);
  const auto received = ::recv(socketOf(bio), data, static_cast<std::size_t>(length), 0);
  if (received < 0 && retryable(errno)) BIO_set_retry_read(bio);
  return static_cast<int>(received);  // 0: the peer ended the stream
}

long socketControl(BIO*, int command, long, void*) {
  return command == BIO_CTRL_FLUSH ? 1 : 0;  // nothing is buffered here
}

int socketCreate(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

const BIO_METHOD* socketMethod() {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "orvel socket");
    if (made) {
      BIO_meth_set_write(made, socketWrite);
      BIO_meth_set_read(made, socketRead);
      BIO_meth_set_ctrl(made, socketControl);
      BIO_meth_set_create(made, socketCreate);
    }
    return made;
  }();
  return method;
}

}  // namespace

BIO* newSocketBio(int fd) {
  const BIO_METHOD* method = socketMethod();
  if (!method) return nullptr;
  BIO* bio = BIO_new(method);
  if (bio) BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
  return bio;
}

}  // namespace orvel
