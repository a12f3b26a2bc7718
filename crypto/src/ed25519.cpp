/*
 * Wraps OpenSSL's Ed25519 for key derivation, signing and verification. Each call builds a
 * throwaway EVP_PKEY from the raw seed or public key and frees it before returning. Point decoding
 * uses bignum arithmetic here instead: it recovers x^2 from y and tests whether it has a square
 * root, which is the strict check that must pass before ed25519_verify. BnScope owns the BN_CTX
 * frame that all those bignums come from, and check hands any failed OpenSSL arithmetic to
 * ossl::fail.
 */
#include "ed25519.h"

#include <openssl/bn.h>
#include <openssl/evp.h>

#include <array>

#include "openssl_util.h"

namespace vur_rovu::crypto {
namespace {

// A null key from OpenSSL goes to ossl::fail; the callers in this file use the result without a
// null check.
EVP_PKEY* private_key_from_seed(std::span<const std::uint8_t, kEd25519SeedLen> seed) {
  EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size());
  if (key == nullptr) ossl::fail("Ed25519 key setup failed");
  return key;
}

// BIGNUMs of one decoding, released together.
struct BnScope {
  BN_CTX* ctx = BN_CTX_new();
  // ctx is created by the member initializer before this body runs, so the null check sees its
  // result. BN_CTX_start opens the frame that every get() draws from and that the destructor's
  // BN_CTX_end releases.
  BnScope() {
    if (ctx == nullptr) ossl::fail("bignum setup failed");
    BN_CTX_start(ctx);
  }
  ~BnScope() {
    BN_CTX_end(ctx);
    BN_CTX_free(ctx);
  }
  BnScope(const BnScope&) = delete;
  BnScope& operator=(const BnScope&) = delete;
  // Each call takes a new BIGNUM from the open frame; they all stay valid until the scope ends and
  // are not freed one by one.
  BIGNUM* get() {
    BIGNUM* n = BN_CTX_get(ctx);
    if (n == nullptr) ossl::fail("bignum setup failed");
    return n;
  }
};

void check(int ok) {
  if (ok != 1) ossl::fail("bignum arithmetic failed");
}

}  // namespace

void ed25519_public_key(std::span<std::uint8_t, kEd25519PublicKeyLen> public_key,
                        std::span<const std::uint8_t, kEd25519SeedLen> seed) noexcept {
  // OpenSSL derives the public key when the key is created and wipes the expanded secret.
  EVP_PKEY* key = private_key_from_seed(seed);
  std::size_t len = public_key.size();
  if (EVP_PKEY_get_raw_public_key(key, public_key.data(), &len) != 1 || len != public_key.size()) {
    ossl::fail("Ed25519 public key failed");
  }
  EVP_PKEY_free(key);
}

bool ed25519_sign(std::span<std::uint8_t, kEd25519SignatureLen> signature,
                  std::span<const std::uint8_t, kEd25519SeedLen> seed,
                  std::span<const std::uint8_t> message) noexcept {
  EVP_PKEY* key = private_key_from_seed(seed);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::size_t len = signature.size();
  const bool ok =
      ctx != nullptr && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
      EVP_DigestSign(ctx, signature.data(), &len, message.data(), message.size()) == 1 &&
      len == signature.size();
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return ok;
}

bool ed25519_verify(std::span<const std::uint8_t, kEd25519PublicKeyLen> public_key,
                    std::span<const std::uint8_t> message,
                    std::span<const std::uint8_t, kEd25519SignatureLen> signature) noexcept {
  EVP_PKEY* key =
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size());
  // A key OpenSSL will not accept counts as a failed verification, not an error; only a missing
  // digest context goes to ossl::fail.
  if (key == nullptr) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx == nullptr) ossl::fail("Ed25519 verification setup failed");
  const bool ok = EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
                  EVP_DigestVerify(ctx, signature.data(), signature.size(), message.data(),
                                   message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return ok;
}

bool ed25519_point_decodes(std::span<const std::uint8_t, kEd25519PublicKeyLen> encoded) noexcept {
  // Public data only, so variable-time bignum arithmetic is fine.
  std::array<std::uint8_t, kEd25519PublicKeyLen> y_bytes{};
  std::copy(encoded.begin(), encoded.end(), y_bytes.begin());
  // The top bit of the last byte is the sign of x; clearing it leaves the 255-bit little-endian y.
  const bool x_sign = (y_bytes[31] & 0x80) != 0;
  y_bytes[31] &= 0x7F;

  BnScope bn;
  BIGNUM* p = bn.get();
  BIGNUM* d = bn.get();
  BIGNUM* y = bn.get();
  BIGNUM* u = bn.get();
  BIGNUM* v = bn.get();
  BIGNUM* w = bn.get();
  BIGNUM* e = bn.get();
  BIGNUM* t = bn.get();

  // p = 2^255 - 19
  check(BN_set_word(p, 0));
  check(BN_set_bit(p, 255));
  check(BN_sub_word(p, 19));
  if (BN_lebin2bn(y_bytes.data(), static_cast<int>(y_bytes.size()), y) == nullptr) {
    ossl::fail("bignum setup failed");
  }
  // Only 19 encodings fail here, y from 2^255 - 19 to 2^255 - 1; each would alias a smaller y.
  if (BN_cmp(y, p) >= 0) return false;  // non-canonical y

  // d = -121665 / 121666 mod p
  check(BN_set_word(t, 121666));
  if (BN_mod_inverse(t, t, p, bn.ctx) == nullptr) ossl::fail("bignum arithmetic failed");
  check(BN_set_word(d, 121665));
  check(BN_mod_mul(d, d, t, p, bn.ctx));
  // Taking p - d mod p negates the quotient, giving d = -121665 / 121666.
  check(BN_mod_sub(d, p, d, p, bn.ctx));

  // x^2 = (y^2 - 1) / (d y^2 + 1); v is never zero because d is not a square.
  check(BN_mod_sqr(t, y, p, bn.ctx));
  check(BN_mod_sub(u, t, BN_value_one(), p, bn.ctx));
  check(BN_mod_mul(v, d, t, p, bn.ctx));
  check(BN_mod_add(v, v, BN_value_one(), p, bn.ctx));
  if (BN_mod_inverse(v, v, p, bn.ctx) == nullptr) ossl::fail("bignum arithmetic failed");
  check(BN_mod_mul(w, u, v, p, bn.ctx));
  // w = 0 exactly when y^2 = 1, that is y = 1 or y = p - 1. The point then has x = 0, which is
  // valid only with the sign bit clear.
  if (BN_is_zero(w)) return !x_sign;  // x = 0 has no negative form

  // A square root exists exactly when w^((p-1)/2) = 1 (Euler's criterion).
  check(BN_sub(e, p, BN_value_one()));
  check(BN_rshift1(e, e));
  check(BN_mod_exp(t, w, e, p, bn.ctx));
  // e = (p - 1) / 2; since w is nonzero here, t is 1 for a square and p - 1 otherwise.
  return BN_is_one(t);
}

}  // namespace vur_rovu::crypto
