// X25519 of RFC 7748 through OpenSSL. Internal to the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "vur_rovu/hybrid_keys.h"  // kX25519KeyLen

typedef struct evp_pkey_st EVP_PKEY;

namespace vur_rovu::crypto {

// One X25519 secret loaded for use. The secret is passed as drawn; a clamped private copy
// goes to the library and is wiped. Loading costs one scalar multiplication (the library
// derives the public key then), so a secret used more than once is loaded once.
class X25519Key {
 public:
  explicit X25519Key(std::span<const std::uint8_t, kX25519KeyLen> secret) noexcept;
  ~X25519Key();
  X25519Key(const X25519Key&) = delete;
  X25519Key& operator=(const X25519Key&) = delete;

  // X25519(secret, 9).
  void public_key(std::span<std::uint8_t, kX25519KeyLen> out) const noexcept;

  // X25519(secret, peer). The peer value's top bit is ignored and values at or above p are
  // reduced. A small-order peer value gives the all-zero output, not a failure: the
  // protocol has no zero check and both peers must derive the same bytes.
  void agree(std::span<std::uint8_t, kX25519KeyLen> shared,
             std::span<const std::uint8_t, kX25519KeyLen> peer) const noexcept;

 private:
  EVP_PKEY* key_;
};

inline void x25519_public_key(std::span<std::uint8_t, kX25519KeyLen> public_key,
                              std::span<const std::uint8_t, kX25519KeyLen> secret) noexcept {
  X25519Key(secret).public_key(public_key);
}

inline void x25519(std::span<std::uint8_t, kX25519KeyLen> shared,
                   std::span<const std::uint8_t, kX25519KeyLen> secret,
                   std::span<const std::uint8_t, kX25519KeyLen> peer) noexcept {
  X25519Key(secret).agree(shared, peer);
}

}  // namespace vur_rovu::crypto
