// A peer's published prekey bundle and the check of its signed prekey.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "vur_rovu/errors.h"

namespace vur_rovu::crypto {

// The public part of a peer's signed prekey. Byte fields hold whatever length was decoded;
// the checks that need a length make it.
struct SignedPreKeyPublic {
  std::uint32_t id = 0;
  std::vector<std::uint8_t> public_key;           // X25519, 32 bytes expected
  std::vector<std::uint8_t> kem_public_key;       // ML-KEM-768, 1184 bytes expected
  std::vector<std::uint8_t> classical_signature;  // Ed25519, must be 64 bytes
  std::vector<std::uint8_t> pq_signature;         // ML-DSA-65, must be 3309 bytes
  std::int64_t timestamp = 0;                     // never read by the engine
};

struct OneTimePreKey {
  std::vector<std::uint8_t> public_key;  // X25519, 32 bytes expected
  std::uint32_t id = 0;
};

struct HybridPreKeyBundle {
  std::vector<std::uint8_t> identity_key;      // Ed25519, must be 32 bytes
  std::vector<std::uint8_t> identity_dh_key;   // X25519, 32 bytes expected
  std::vector<std::uint8_t> pq_identity_key;   // ML-DSA-65, must be 1952 bytes
  std::vector<std::uint8_t> kem_identity_key;  // never read by the engine
  SignedPreKeyPublic signed_pre_key;
  std::optional<OneTimePreKey> one_time_pre_key;

  // Checks that the identity in this bundle signed the signed prekey with both schemes.
  // First failure wins, in this order:
  //   KeyExchange "Invalid Ed25519 identity key length" / "Invalid Ed25519 identity key" /
  //   "Invalid Ed25519 signature length"; InvalidSignature (Ed25519, plain RFC 8032:
  //   small-order keys and R accepted, S >= l refused); then ml_dsa_verify's result.
  [[nodiscard]] Status verify_signatures() const;
};

}  // namespace vur_rovu::crypto
