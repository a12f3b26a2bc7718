// ML-KEM-768 (FIPS 203) key generation and encapsulation. The decapsulation key is kept only
// in its 64-byte seed form d || z; ML-KEM.KeyGen_internal(d, z) rebuilds the key pair from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "vur_rovu/errors.h"
#include "vur_rovu/secret.h"

namespace vur_rovu::crypto {

inline constexpr std::size_t ML_KEM_768_ENCAPSULATION_KEY_LEN = 1184;
inline constexpr std::size_t ML_KEM_768_SEED_LEN = 64;
inline constexpr std::size_t ML_KEM_768_CIPHERTEXT_LEN = 1088;
inline constexpr std::size_t ML_KEM_768_SHARED_SECRET_LEN = 32;

using MlKemSeed = Secret<ML_KEM_768_SEED_LEN>;
using MlKemSharedSecret = Secret<ML_KEM_768_SHARED_SECRET_LEN>;

// (decapsulation seed d || z, encapsulation key). d and z are two separate 32-byte draws, in
// that order; a failing random source aborts. Never returns an error.
[[nodiscard]] Result<std::pair<MlKemSeed, std::vector<std::uint8_t>>> ml_kem_keygen();

// (ciphertext, shared secret) for `encapsulation_key`. The key is checked for its length and
// for coefficients below q (both failing with Crypto "Invalid ML-KEM-768 encapsulation key
// length") before the 32-byte m is drawn.
[[nodiscard]] Result<std::pair<std::vector<std::uint8_t>, MlKemSharedSecret>> ml_kem_encapsulate(
    std::span<const std::uint8_t> encapsulation_key);

// Deterministic forms for known-answer tests: the encapsulation key of seed (d, z), and
// encapsulation with a given m (same checks as ml_kem_encapsulate).
[[nodiscard]] std::vector<std::uint8_t> ml_kem_keygen_from_seed(
    std::span<const std::uint8_t, 32> d, std::span<const std::uint8_t, 32> z);
[[nodiscard]] Result<std::pair<std::vector<std::uint8_t>, MlKemSharedSecret>>
ml_kem_encapsulate_with(std::span<const std::uint8_t> encapsulation_key,
                        std::span<const std::uint8_t, 32> m);

}  // namespace vur_rovu::crypto
