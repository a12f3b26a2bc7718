// K-PKE, the CPA-secure encryption scheme under ML-KEM-768 (FIPS 203, Algorithms 13 to 15).
// Internal to the engine; K-PKE.KeyGen's body after G is declared in ml_kem_internal.h.
#pragma once

#include <cstdint>
#include <span>

#include "ml_kem_poly.h"

namespace vur_rovu::crypto::ml_kem {

// K-PKE.KeyGen(d): (ρ, σ) = G(d || k).
void k_pke_keygen(std::span<std::uint8_t, ML_KEM_768_ENCAPSULATION_KEY_LEN> ek,
                  std::span<std::uint8_t, kPolyVecBytes> dk_pke,
                  std::span<const std::uint8_t, 32> d);

void k_pke_encrypt(std::span<std::uint8_t, ML_KEM_768_CIPHERTEXT_LEN> c,
                   std::span<const std::uint8_t, ML_KEM_768_ENCAPSULATION_KEY_LEN> ek,
                   std::span<const std::uint8_t, 32> m, std::span<const std::uint8_t, 32> r);

void k_pke_decrypt(std::span<std::uint8_t, 32> m,
                   std::span<const std::uint8_t, kPolyVecBytes> dk_pke,
                   std::span<const std::uint8_t, ML_KEM_768_CIPHERTEXT_LEN> c) noexcept;

}  // namespace vur_rovu::crypto::ml_kem
