// VPQX3DH, the initiator's side of the hybrid key agreement: three or four X25519 values and
// one ML-KEM-768 encapsulation to the peer's signed prekey, combined with HKDF-SHA256.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "vur_rovu/bundle.h"
#include "vur_rovu/errors.h"
#include "vur_rovu/hybrid_keys.h"
#include "vur_rovu/secret.h"
#include "vur_rovu/versions.h"

namespace vur_rovu::crypto {

inline constexpr std::size_t kSharedSecretLen = 32;

// What the peer needs to derive the same shared secret.
struct InitMessage {
  std::vector<std::uint8_t> identity_key;     // initiator's Ed25519 public key, 32 bytes
  std::vector<std::uint8_t> identity_dh_key;  // initiator's X25519 public key, 32 bytes
  std::vector<std::uint8_t> pq_identity_key;  // initiator's ML-DSA-65 verifying key, 1952 bytes
  std::vector<std::uint8_t> ephemeral_key;    // X25519, 32 bytes
  std::vector<std::uint8_t> kem_ciphertext;   // ML-KEM-768, 1088 bytes
  std::optional<std::uint32_t> used_one_time_prekey_id;
  std::uint32_t signed_prekey_id = 0;
  ProtocolVersion version = ProtocolVersion::V2;
};

// The initiator's own outcome.
struct VPQX3DHSession {
  Secret<kSharedSecretLen> shared_secret;  // the Triple Ratchet's initial root key
  std::array<std::uint8_t, 32> ephemeral_public_key{};
  std::vector<std::uint8_t> kem_ciphertext;  // 1088 bytes
  std::optional<std::uint32_t> used_one_time_prekey_id;

  // Checks the bundle (verify_signatures), then, in this order: KeyExchange
  // "Invalid SPK length", "Invalid identity DH key length", "Invalid OPK length", and
  // ml_kem_encapsulate's Crypto error. Draws the 32-byte ephemeral secret after the
  // signature check, then ML-KEM's m. Neither input is changed.
  [[nodiscard]] static Result<std::pair<VPQX3DHSession, InitMessage>> initiate(
      const HybridIdentityKeyPair& ours, const HybridPreKeyBundle& theirs);
};

}  // namespace vur_rovu::crypto
