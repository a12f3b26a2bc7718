// ML-KEM-768 sampling (FIPS 203, Algorithms 7 and 8): SampleNTT and the matrix A-hat it
// builds from ρ, and SamplePolyCBD_2 of the secret and error polynomials. Internal.
#pragma once

#include <cstdint>
#include <span>

#include "ml_kem_poly.h"

namespace vur_rovu::crypto::ml_kem {

// SampleNTT(ρ || j || i): rejection sampling of a uniform NTT-domain polynomial.
void sample_ntt(Poly& a, std::span<const std::uint8_t, 32> rho, std::uint8_t j, std::uint8_t i);

// Â[i][j] = SampleNTT(ρ || j || i); `transposed` yields Âᵀ instead.
void generate_matrix(PolyMat& a, std::span<const std::uint8_t, 32> rho, bool transposed);

// SamplePolyCBD_2(PRF_2(s, b)).
void sample_cbd2(Poly& f, std::span<const std::uint8_t, 32> s, std::uint8_t b) noexcept;

}  // namespace vur_rovu::crypto::ml_kem
