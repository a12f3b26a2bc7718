// A device's long-term hybrid identity (Ed25519, X25519, ML-DSA-65, ML-KEM-768) and the
// signed prekeys it makes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "vur_rovu/errors.h"
#include "vur_rovu/secret.h"

namespace vur_rovu::crypto {

inline constexpr std::size_t kEd25519SeedLen = 32;
inline constexpr std::size_t kEd25519PublicKeyLen = 32;
inline constexpr std::size_t kEd25519SignatureLen = 64;
inline constexpr std::size_t kX25519KeyLen = 32;
// X25519 public key followed by the ML-KEM-768 encapsulation key.
inline constexpr std::size_t kSignedPreKeyMessageLen = 32 + 1184;

// The bytes both signatures of a signed prekey cover: public_key followed by kem_public_key,
// nothing else (no id, time or label). Lengths are taken as given.
[[nodiscard]] std::vector<std::uint8_t> signed_prekey_message(
    std::span<const std::uint8_t> public_key, std::span<const std::uint8_t> kem_public_key);

// A signed prekey as its owner makes it. The X25519 secret is kept exactly as drawn
// (clamped only on a copy when used); secrets are wiped when the record is released.
struct HybridSignedPreKey {
  std::uint32_t id = 0;
  std::vector<std::uint8_t> public_key;           // X25519, 32 bytes
  std::vector<std::uint8_t> kem_public_key;       // ML-KEM-768 encapsulation key, 1184 bytes
  std::vector<std::uint8_t> classical_signature;  // Ed25519, 64 bytes
  std::vector<std::uint8_t> pq_signature;         // ML-DSA-65, 3309 bytes
  std::int64_t timestamp = 0;                     // Unix seconds, UTC
  Secret<kX25519KeyLen> spk_secret;               // as drawn, not clamped
  SecretBytes kem_spk_dk;                         // ML-KEM-768 seed d || z, 64 bytes
};

// Move-only: the key pair is made once and only borrowed afterwards. Every secret part is
// wiped when it is released.
class HybridIdentityKeyPair {
 public:
  // Five 32-byte draws, in order: Ed25519 seed, X25519 secret, ML-DSA xi, ML-KEM d, ML-KEM z.
  // Fails only with the ML-DSA seed draw's Crypto "getrandom failed: ..."; the other draws
  // abort the process when the random source fails.
  [[nodiscard]] static Result<HybridIdentityKeyPair> generate();

  // Three 32-byte draws: X25519 secret, ML-KEM d, ML-KEM z. Both signatures are
  // deterministic; the timestamp is read after they are made. Fails with the ML-DSA
  // signing error (which cannot happen for a key pair made by generate()).
  [[nodiscard]] Result<HybridSignedPreKey> generate_signed_prekey(std::uint32_t id) const;

  HybridIdentityKeyPair(HybridIdentityKeyPair&&) noexcept = default;
  HybridIdentityKeyPair& operator=(HybridIdentityKeyPair&&) noexcept = default;
  HybridIdentityKeyPair(const HybridIdentityKeyPair&) = delete;
  HybridIdentityKeyPair& operator=(const HybridIdentityKeyPair&) = delete;
  ~HybridIdentityKeyPair() = default;

  // Ed25519 secret seed of RFC 8032.
  [[nodiscard]] std::span<const std::uint8_t, kEd25519SeedLen> signing_key() const noexcept {
    return signing_key_.span();
  }
  // Ed25519 public key.
  [[nodiscard]] std::span<const std::uint8_t, kEd25519PublicKeyLen> identity_key() const noexcept {
    return identity_key_;
  }
  // X25519 secret exactly as drawn (not clamped).
  [[nodiscard]] std::span<const std::uint8_t, kX25519KeyLen> dh_secret_key() const noexcept {
    return dh_secret_key_.span();
  }
  [[nodiscard]] std::span<const std::uint8_t, kX25519KeyLen> dh_public_key() const noexcept {
    return dh_public_key_;
  }
  // ML-DSA-65 signing key, 4032 bytes.
  [[nodiscard]] std::span<const std::uint8_t> pq_signing_key() const noexcept {
    return pq_signing_key_.span();
  }
  // ML-DSA-65 verifying key, 1952 bytes.
  [[nodiscard]] std::span<const std::uint8_t> pq_verifying_key() const noexcept {
    return pq_verifying_key_;
  }
  // ML-KEM-768 decapsulation key in seed form d || z, 64 bytes.
  [[nodiscard]] std::span<const std::uint8_t> kem_decapsulation_key() const noexcept {
    return kem_decapsulation_key_.span();
  }
  // ML-KEM-768 encapsulation key, 1184 bytes.
  [[nodiscard]] std::span<const std::uint8_t> kem_encapsulation_key() const noexcept {
    return kem_encapsulation_key_;
  }

 private:
  HybridIdentityKeyPair() = default;

  Secret<kEd25519SeedLen> signing_key_;
  std::array<std::uint8_t, kEd25519PublicKeyLen> identity_key_{};
  Secret<kX25519KeyLen> dh_secret_key_;
  std::array<std::uint8_t, kX25519KeyLen> dh_public_key_{};
  SecretBytes pq_signing_key_;
  std::vector<std::uint8_t> pq_verifying_key_;
  SecretBytes kem_decapsulation_key_;
  std::vector<std::uint8_t> kem_encapsulation_key_;
};

}  // namespace vur_rovu::crypto
