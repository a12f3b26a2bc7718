/*
 * Wraps OpenSSL X25519 keys. The constructor clamps a 32-byte secret into an EVP_PKEY that the
 * object owns and frees on destruction. public_key exports the raw public value, and agree derives
 * a shared value with a raw peer key. Library failures end the process, except the small-order
 * case in agree.
 */
#include "x25519.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/proverr.h>

#include <algorithm>
#include <array>

#include "openssl_util.h"

namespace vur_rovu::crypto {

X25519Key::X25519Key(std::span<const std::uint8_t, kX25519KeyLen> secret) noexcept {
  std::array<std::uint8_t, kX25519KeyLen> clamped{};
  std::copy(secret.begin(), secret.end(), clamped.begin());
  // RFC 7748 clamping clears the low three bits and bit 255 and sets bit 254.
  clamped[0] &= 0xF8;
  clamped[31] &= 0x3F;
  clamped[31] |= 0x40;
  key_ = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, clamped.data(), clamped.size());
  // The clamped stack copy is wiped once the library holds the key.
  OPENSSL_cleanse(clamped.data(), clamped.size());
  if (key_ == nullptr) ossl::fail("X25519 key setup failed");
}

X25519Key::~X25519Key() { EVP_PKEY_free(key_); }  // the library wipes the stored secret

void X25519Key::public_key(std::span<std::uint8_t, kX25519KeyLen> out) const noexcept {
  // len goes in as the buffer size and comes back as the bytes written.
  std::size_t len = out.size();
  if (EVP_PKEY_get_raw_public_key(key_, out.data(), &len) != 1 || len != out.size()) {
    ossl::fail("X25519 public key failed");
  }
}

void X25519Key::agree(std::span<std::uint8_t, kX25519KeyLen> shared,
                      std::span<const std::uint8_t, kX25519KeyLen> peer) const noexcept {
  EVP_PKEY* peer_key =
      EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer.data(), peer.size());
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key_, nullptr);
  if (peer_key == nullptr || ctx == nullptr || EVP_PKEY_derive_init(ctx) != 1 ||
      EVP_PKEY_derive_set_peer_ex(ctx, peer_key, 0) != 1) {
    ossl::fail("X25519 setup failed");
  }
  std::size_t len = shared.size();
  // The queue is cleared so that the peek after a failed derive sees this call's error.
  ERR_clear_error();
  if (EVP_PKEY_derive(ctx, shared.data(), &len) != 1) {
    // The provider refuses an all-zero result (a small-order peer value) with this reason;
    // that result is what RFC 7748 defines, so it is returned. Anything else is fatal.
    const unsigned long err = ERR_peek_last_error();
    if (ERR_GET_LIB(err) != ERR_LIB_PROV ||
        ERR_GET_REASON(err) != PROV_R_FAILED_DURING_DERIVATION) {
      ossl::fail("X25519 derivation failed");
    }
    ERR_clear_error();
    // A small-order peer yields an all-zero shared value rather than an error.
    std::fill(shared.begin(), shared.end(), std::uint8_t{0});
  } else if (len != shared.size()) {
    ossl::fail("X25519 derivation failed");
  }
  // Reached only on success, since every other path ends the process.
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(peer_key);
}

}  // namespace vur_rovu::crypto
