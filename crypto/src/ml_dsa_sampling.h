// ML-DSA-65 pseudorandom sampling (FIPS 204, section 7.3): ExpandA, ExpandS, ExpandMask and
// SampleInBall. Internal to the engine.
#pragma once

#include <cstdint>
#include <span>

#include "ml_dsa_packing.h"
#include "ml_dsa_poly.h"

namespace vur_rovu::crypto::ml_dsa {

// ExpandA (Algorithm 32): A-hat[r][s] = RejNTTPoly(rho || s || r), already in the NTT domain,
// coefficients in [0, q). rho is public.
void expand_a(Matrix& a, std::span<const std::uint8_t, kSeedLen> rho) noexcept;

// ExpandS (Algorithm 33): s1[r] = RejBoundedPoly(rho' || r), s2[r] = RejBoundedPoly(rho' || r + l)
// with two-byte little-endian indices; coefficients in [-eta, eta].
void expand_s(PolyVecL& s1, PolyVecK& s2,
              std::span<const std::uint8_t, kCrhLen> rho_prime) noexcept;

// ExpandMask (Algorithm 34): y[r] = BitUnpack(H(rho'' || kappa + r, 640), gamma1 - 1, gamma1).
void expand_mask(PolyVecL& y, std::span<const std::uint8_t, kCrhLen> rho_second,
                 std::uint16_t kappa) noexcept;

// SampleInBall (Algorithm 29): the challenge with tau coefficients +-1 and the rest 0.
// Its seed c~ is public, so positions are chosen with plain indexing.
void sample_in_ball(Poly& c, std::span<const std::uint8_t, kLambdaBytes> seed) noexcept;

}  // namespace vur_rovu::crypto::ml_dsa
