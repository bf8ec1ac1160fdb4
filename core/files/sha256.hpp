#pragma once
// Running SHA-256 over data fed piece by piece (OpenSSL EVP). Not thread-safe: one owner.
#include <memory>

#include "core/runtime/bytes.hpp"

struct evp_md_ctx_st;

namespace orvel {

class Sha256 {
 public:
  static constexpr std::size_t digestSize = 32;

  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void update(ByteView bytes);
  // The digest of everything fed so far; the running state is left as it was.
  Bytes digest() const;

  // One-shot digest of bytes.
  static Bytes of(ByteView bytes);

 private:
  struct Free {
    void operator()(evp_md_ctx_st* context) const;
  };
  std::unique_ptr<evp_md_ctx_st, Free> context_;
};

}  // namespace orvel
