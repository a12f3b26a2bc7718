// ML-DSA-65 internal algorithms (FIPS 204, section 6): KeyGen_internal, Sign_internal and
// Verify_internal, with the message representative mu formed by the caller. The public
// interface (vur_rovu/ml_dsa.h) fixes pure signing with an empty context; tests reach the
// other forms (contexts, given mu, hedged rnd) through this header.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "ml_dsa_packing.h"
#include "ml_dsa_poly.h"

namespace vur_rovu::crypto::ml_dsa {

// KeyGen_internal (Algorithm 6).
void keygen_internal(std::span<const std::uint8_t, kSeedLen> xi, PublicKeyBytes pk,
                     SecretKeyBytes sk) noexcept;

// mu = H(tr || prefix || message, 64). The pure form's prefix is 0x00, the context length
// and the context (so 0x00 0x00 for the empty context).
void compute_mu(std::span<std::uint8_t, kCrhLen> mu, std::span<const std::uint8_t, kCrhLen> tr,
                std::span<const std::uint8_t> prefix,
                std::span<const std::uint8_t> message) noexcept;

// Sign_internal (Algorithm 7) from mu. False only if the rejection loop used up its 13107
// attempts (the 16-bit mask index would wrap), which honest signing never reaches.
[[nodiscard]] bool sign_internal(SignatureBytes sig,
                                 std::span<const std::uint8_t, kSecretKeyBytes> sk,
                                 std::span<const std::uint8_t, kCrhLen> mu,
                                 std::span<const std::uint8_t, kSeedLen> rnd) noexcept;

// pkDecode and tr = H(pk, 64): what verification needs from the key.
struct VerifyingKey {
  std::array<std::uint8_t, kSeedLen> rho;
  PolyVecK t1;
  std::array<std::uint8_t, kCrhLen> tr;
};
void decode_verifying_key(VerifyingKey& key,
                          std::span<const std::uint8_t, kPublicKeyBytes> pk) noexcept;

enum class VerifyOutcome {
  kValid,
  kMalformed,  // sigDecode failed or ||z|| >= gamma1 - beta
  kMismatch,   // well formed, but c~ does not match
};

// Verify_internal (Algorithm 8) with mu = H(tr || prefix || message, 64).
[[nodiscard]] VerifyOutcome verify_internal(
    const VerifyingKey& key, std::span<const std::uint8_t> prefix,
    std::span<const std::uint8_t> message,
    std::span<const std::uint8_t, kSignatureBytes> sig) noexcept;

}  // namespace vur_rovu::crypto::ml_dsa
