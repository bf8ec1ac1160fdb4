#include "core/files/sha256.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace orvel {

namespace {

[[noreturn]] void fail() {
  throw std::runtime_error("SHA-256 is not available");
}

}  // namespace

void Sha256::Free::operator()(evp_md_ctx_st* context) const {
  EVP_MD_CTX_free(context);
}

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  if (!context_ || EVP_DigestInit_ex2(context_.get(), EVP_sha256(), nullptr) != 1) fail();
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(ByteView bytes) {
  if (EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1) fail();
}

Bytes Sha256::digest() const {
  // Finishing consumes a context, so finish a copy and keep the original running.
  std::unique_ptr<evp_md_ctx_st, Free> copy(EVP_MD_CTX_new());
  if (!copy || EVP_MD_CTX_copy_ex(copy.get(), context_.get()) != 1) fail();
  Bytes out(digestSize);
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(copy.get(), out.data(), &length) != 1 || length != digestSize) fail();
  return out;
}

Bytes Sha256::of(ByteView bytes) {
  Sha256 hash;
  hash.update(bytes);
  return hash.digest();
}

}  // namespace orvel
