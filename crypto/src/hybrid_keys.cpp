/*
 * Creates hybrid identity keys and signed pre-keys, pairing classical Ed25519 and X25519 keys with
 * ML-DSA-65 and ML-KEM keys. generate_signed_prekey signs the bytes from signed_prekey_message
 * with both identity signing keys. HybridPreKeyBundle::verify_signatures rebuilds that same
 * message to check them.
 */
#include "vur_rovu/hybrid_keys.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "ed25519.h"
#include "vur_rovu/ml_dsa.h"
#include "vur_rovu/ml_kem.h"
#include "vur_rovu/random.h"
#include "x25519.h"

namespace vur_rovu::crypto {
namespace {

std::int64_t unix_seconds_now() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::floor<std::chrono::seconds>(now).count();
}

}  // namespace

// Plain concatenation, X25519 key first, with no length or separator, so signer and verifier must
// pass the arguments in the same order.
std::vector<std::uint8_t> signed_prekey_message(std::span<const std::uint8_t> public_key,
                                                std::span<const std::uint8_t> kem_public_key) {
  std::vector<std::uint8_t> message;
  message.reserve(public_key.size() + kem_public_key.size());
  message.insert(message.end(), public_key.begin(), public_key.end());
  message.insert(message.end(), kem_public_key.begin(), kem_public_key.end());
  return message;
}

Result<HybridIdentityKeyPair> HybridIdentityKeyPair::generate() {
  HybridIdentityKeyPair pair;
  random_bytes(pair.signing_key_.span());
  ed25519_public_key(pair.identity_key_, pair.signing_key_.span());
  random_bytes(pair.dh_secret_key_.span());
  x25519_public_key(pair.dh_public_key_, pair.dh_secret_key_.span());

  // On either error the partly built pair is released here, which wipes what it holds.
  auto dsa = ml_dsa_keygen();
  if (!dsa) return tl::unexpected(std::move(dsa.error()));
  auto kem = ml_kem_keygen();
  if (!kem) return tl::unexpected(std::move(kem.error()));

  pair.pq_signing_key_ = std::move(dsa->signing_key);
  pair.pq_verifying_key_ = std::move(dsa->verifying_key);
  // The decapsulation key is copied into a new SecretBytes built from its span.
  pair.kem_decapsulation_key_ = SecretBytes(kem->first.span());
  pair.kem_encapsulation_key_ = std::move(kem->second);
  return pair;
}

Result<HybridSignedPreKey> HybridIdentityKeyPair::generate_signed_prekey(std::uint32_t id) const {
  HybridSignedPreKey prekey;
  prekey.id = id;
  random_bytes(prekey.spk_secret.span());
  // The vector is sized before the fixed-extent span is taken over it, since the span needs 32
  // bytes already present.
  prekey.public_key.resize(kX25519KeyLen);
  x25519_public_key(std::span<std::uint8_t, kX25519KeyLen>(prekey.public_key.data(), kX25519KeyLen),
                    prekey.spk_secret.span());

  auto kem = ml_kem_keygen();
  // On an ML-KEM failure the partly filled prekey is dropped, fresh X25519 secret included.
  if (!kem) return tl::unexpected(std::move(kem.error()));
  prekey.kem_spk_dk = SecretBytes(kem->first.span());
  prekey.kem_public_key = std::move(kem->second);

  const auto message = signed_prekey_message(prekey.public_key, prekey.kem_public_key);
  prekey.classical_signature.resize(kEd25519SignatureLen);
  if (!ed25519_sign(std::span<std::uint8_t, kEd25519SignatureLen>(prekey.classical_signature.data(),
                                                                  kEd25519SignatureLen),
                    signing_key_.span(), message)) {
    // RFC 8032 signing has no failure case; the library failing means it is broken.
    std::fputs("signature operation failed\n", stderr);
    std::abort();
  }
  auto pq_signature = ml_dsa_sign(pq_signing_key_.span(), message);
  if (!pq_signature) return tl::unexpected(std::move(pq_signature.error()));
  prekey.pq_signature = std::move(*pq_signature);

  // Whole seconds since the Unix epoch; floor rounds down, so a clock before 1970 does not round
  // toward zero.
  prekey.timestamp = unix_seconds_now();
  return prekey;
}

}  // namespace vur_rovu::crypto
