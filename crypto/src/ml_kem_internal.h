// Internal to the engine: the expanded key form and decapsulation, which the system's own
// protocol never needs but its tests and the responder-side checks do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "vur_rovu/errors.h"
#include "vur_rovu/ml_kem.h"

namespace vur_rovu::crypto::ml_kem {

inline constexpr std::size_t kExpandedDecapsulationKeyLen = 2400;

inline constexpr std::size_t kPolyVecBytes = 1152;

// The body of K-PKE.KeyGen after (ρ, σ) = G(d || k): ek and the encoded ŝ (dk_PKE). Exposed so
// that vectors listing ρ and σ can be checked.
void k_pke_keygen_from(std::span<std::uint8_t, ML_KEM_768_ENCAPSULATION_KEY_LEN> ek,
                       std::span<std::uint8_t, kPolyVecBytes> dk_pke,
                       std::span<const std::uint8_t, 32> rho,
                       std::span<const std::uint8_t, 32> sigma);

// ML-KEM.KeyGen_internal(d, z): ek (1184 bytes) and the expanded dk (2400 bytes).
void keygen_internal(std::span<std::uint8_t, ML_KEM_768_ENCAPSULATION_KEY_LEN> ek,
                     std::span<std::uint8_t, kExpandedDecapsulationKeyLen> dk,
                     std::span<const std::uint8_t, 32> d, std::span<const std::uint8_t, 32> z);

// ML-KEM.Decaps_internal(dk, c) with implicit rejection; constant time in dk and c.
[[nodiscard]] MlKemSharedSecret decaps_internal(
    std::span<const std::uint8_t, kExpandedDecapsulationKeyLen> dk,
    std::span<const std::uint8_t, ML_KEM_768_CIPHERTEXT_LEN> c);

// Decapsulation from the 64-byte seed form. Fails with Crypto "Invalid ML-KEM-768 seed length"
// or "Invalid ML-KEM-768 ciphertext length".
[[nodiscard]] Result<MlKemSharedSecret> decapsulate(std::span<const std::uint8_t> seed,
                                                    std::span<const std::uint8_t> ciphertext);

}  // namespace vur_rovu::crypto::ml_kem
