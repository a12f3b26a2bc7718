// ML-KEM-768 (FIPS 203) ring arithmetic: parameters, polynomials over Z_q[X]/(X^256 + 1) with
// int16 coefficients in Montgomery-friendly form (R = 2^16), branch-free reductions, the NTT and
// the base-case products. Internal to the engine.
//
// Everything here may see secret data: it is branch-free and indexes no table with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "ml_kem_internal.h"
#include "vur_rovu/ml_kem.h"

namespace vur_rovu::crypto::ml_kem {

inline constexpr std::size_t kN = 256;
inline constexpr std::int16_t kQ = 3329;
inline constexpr std::size_t kK = 3;
inline constexpr unsigned kDu = 10;
inline constexpr unsigned kDv = 4;
inline constexpr std::size_t kPolyBytes = 384;  // ByteEncode12 of one poly
static_assert(kPolyVecBytes == kK * kPolyBytes);
inline constexpr std::size_t kC1Bytes = kK * 32 * kDu;  // 960
inline constexpr std::size_t kC2Bytes = 32 * kDv;       // 128
inline constexpr std::size_t kEtaBytes = 64 * 2;        // PRF output for eta = 2
inline constexpr std::int16_t kQInv = -3327;            // q^-1 mod 2^16
inline constexpr std::int16_t kRSquared = 1353;         // 2^32 mod q
inline constexpr std::int16_t kInvNttFactor = 1441;     // 2^32 / 128 mod q

static_assert(kPolyVecBytes + 32 == ML_KEM_768_ENCAPSULATION_KEY_LEN);
static_assert(kC1Bytes + kC2Bytes == ML_KEM_768_CIPHERTEXT_LEN);
static_assert(kPolyVecBytes + ML_KEM_768_ENCAPSULATION_KEY_LEN + 64 ==
              kExpandedDecapsulationKeyLen);

using Poly = std::array<std::int16_t, kN>;
using PolyVec = std::array<Poly, kK>;
using PolyMat = std::array<PolyVec, kK>;

// a * 2^-16 mod q in (-q, q), for |a| < 2^15 q.
[[nodiscard]] inline std::int16_t montgomery_reduce(std::int32_t a) noexcept {
  const auto t = static_cast<std::int16_t>(static_cast<std::int16_t>(a) * kQInv);
  return static_cast<std::int16_t>((a - static_cast<std::int32_t>(t) * kQ) >> 16);
}

[[nodiscard]] inline std::int16_t mul_lo(std::int16_t a, std::int16_t b) noexcept {
  return static_cast<std::int16_t>(static_cast<std::int32_t>(a) * b);
}

[[nodiscard]] inline std::int16_t mul_hi(std::int16_t a, std::int16_t b) noexcept {
  return static_cast<std::int16_t>((static_cast<std::int32_t>(a) * b) >> 16);
}

// a * b * 2^-16 mod q in (-q, q): montgomery_reduce(a * b) split into 16-bit high and low
// products, a shape the compiler turns into vector multiplies.
[[nodiscard]] inline std::int16_t fqmul(std::int16_t a, std::int16_t b) noexcept {
  const std::int16_t t = mul_lo(mul_lo(a, b), kQInv);
  return static_cast<std::int16_t>(mul_hi(a, b) - mul_hi(t, kQ));
}

// a mod q, centred in [-(q-1)/2, (q-1)/2].
[[nodiscard]] inline std::int16_t barrett_reduce(std::int16_t a) noexcept {
  constexpr std::int32_t kV = ((1 << 26) + kQ / 2) / kQ;
  const std::int32_t t = ((kV * a + (1 << 25)) >> 26) * kQ;
  return static_cast<std::int16_t>(a - t);
}

// (-q, q) -> [0, q).
[[nodiscard]] inline std::int16_t to_canonical(std::int16_t a) noexcept {
  return static_cast<std::int16_t>(a + ((a >> 15) & kQ));
}

// The odd coefficients of b times ζ^(2·BitRev7(i)+1), computed once per vector operand and
// reused for every row it multiplies.
struct PolyVecCache {
  std::array<std::array<std::int16_t, kN / 2>, kK> b1_gamma;
};

// Algorithm 9. Input |f| < q; output |f| < 8q, reduced by the caller.
void ntt(Poly& f) noexcept;

// Algorithm 10, with the final scaling also removing one Montgomery factor left by the
// base-case products.
void ntt_inverse(Poly& f) noexcept;

void prepare_cache(PolyVecCache& cache, const PolyVec& b) noexcept;

// Algorithms 11 and 12, accumulated over a vector: sum of a[v] ∘ b[v], times 2^-16. The
// products are summed in 32 bits and reduced once: |sum| < 6 q^2 < 2^15 q.
void multiply_ntts_accumulate(Poly& out, const PolyVec& a, const PolyVec& b,
                              const PolyVecCache& cache) noexcept;

void add_to(Poly& f, const Poly& g) noexcept;

void reduce(Poly& f) noexcept;

}  // namespace vur_rovu::crypto::ml_kem
