// ML-DSA-65 (FIPS 204) ring arithmetic: parameters, polynomials over Z_q[X]/(X^256 + 1),
// Montgomery and Barrett-style reduction, the NTT, and the rounding functions
// (Power2Round, Decompose, HighBits, LowBits, MakeHint, UseHint). Internal to the engine.
//
// Everything here that may see secret data is branch-free and indexes no table with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vur_rovu::crypto::ml_dsa {

// Parameter set ML-DSA-65 (FIPS 204, Table 1).
inline constexpr std::size_t kN = 256;
inline constexpr std::int32_t kQ = 8380417;
inline constexpr int kD = 13;
inline constexpr int kTau = 49;
inline constexpr std::size_t kLambdaBytes = 48;  // c~ is lambda/4 = 48 bytes
inline constexpr std::int32_t kGamma1 = 1 << 19;
inline constexpr std::int32_t kGamma2 = (kQ - 1) / 32;
inline constexpr std::size_t kK = 6;
inline constexpr std::size_t kL = 5;
inline constexpr std::int32_t kEta = 4;
inline constexpr std::int32_t kBeta = kTau * kEta;
inline constexpr std::size_t kOmega = 55;

struct Poly {
  std::array<std::int32_t, kN> coeffs;
};
template <std::size_t K>
using PolyVec = std::array<Poly, K>;
using PolyVecL = PolyVec<kL>;
using PolyVecK = PolyVec<kK>;
using Matrix = std::array<PolyVecL, kK>;  // A-hat, row r, column s

namespace detail {

// q^-1 mod 2^32 by Newton iteration (each step doubles the number of correct low bits).
constexpr std::uint32_t inverse_mod_2_32(std::uint32_t a) {
  std::uint32_t x = a;  // correct to 3 bits for odd a
  for (int i = 0; i < 5; ++i) x *= 2U - a * x;
  return x;
}

}  // namespace detail

inline constexpr std::uint32_t kQInv = detail::inverse_mod_2_32(static_cast<std::uint32_t>(kQ));
static_assert(kQInv * static_cast<std::uint32_t>(kQ) == 1U);

// For |a| < 2^31 q, returns r = a * 2^-32 mod q with -q < r < q.
[[nodiscard]] inline std::int32_t montgomery_reduce(std::int64_t a) noexcept {
  const auto t = static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * kQInv);
  return static_cast<std::int32_t>((a - static_cast<std::int64_t>(t) * kQ) >> 32);
}

// For a <= 2^31 - 2^22 - 1, returns r = a mod q with -6283008 <= r <= 6283008; a value of
// magnitude below 2^21 comes back as its centred representative.
[[nodiscard]] inline std::int32_t reduce32(std::int32_t a) noexcept {
  const std::int32_t t = (a + (1 << 22)) >> 23;
  return a - t * kQ;
}

// Adds q to a negative value.
[[nodiscard]] inline std::int32_t caddq(std::int32_t a) noexcept { return a + ((a >> 31) & kQ); }

// The standard representative in [0, q) of a value that reduce32 accepts.
[[nodiscard]] inline std::int32_t freeze(std::int32_t a) noexcept { return caddq(reduce32(a)); }

// |a| without a branch.
[[nodiscard]] inline std::int32_t abs_ct(std::int32_t a) noexcept {
  const std::int32_t m = a >> 31;
  return (a ^ m) - m;
}

// NTT (FIPS 204, Algorithm 41) in place. Input coefficients of magnitude below q; output
// below 9q, in the NTT domain, not reduced.
void ntt(Poly& a) noexcept;

// NTT^-1 (Algorithm 42) in place, followed by a factor 2^32: the product of two NTT-domain
// polynomials taken with pointwise_montgomery comes back as the plain product. Input
// coefficients of magnitude below q; output below q.
void inv_ntt_to_mont(Poly& a) noexcept;

// c = a * b * 2^-32 coefficientwise, for NTT-domain inputs below 9q in magnitude.
void pointwise_montgomery(Poly& c, const Poly& a, const Poly& b) noexcept;

// out = A-hat * v in the NTT domain (each row one Montgomery reduction of the summed
// products); v below 9q in magnitude, out below q.
void matrix_multiply(PolyVecK& out, const Matrix& a, const PolyVecL& v) noexcept;

// Power2Round (Algorithm 35) for r in [0, q): r = r1 * 2^d + r0 with -2^(d-1) < r0 <= 2^(d-1).
inline void power2round(std::int32_t r, std::int32_t& r1, std::int32_t& r0) noexcept {
  r1 = (r + (1 << (kD - 1)) - 1) >> kD;
  r0 = r - (r1 << kD);
}

namespace detail {

// floor(x / 523776) for 0 <= x < 2^24, where 523776 = 2 * gamma2 = 2^9 * 1023, without a
// division instruction (whose latency may depend on its operands).
[[nodiscard]] constexpr std::int32_t div_2gamma2(std::int32_t x) noexcept {
  const auto y = static_cast<std::uint32_t>(x) >> 9;
  return static_cast<std::int32_t>((y * 65601U) >> 26);
}

constexpr bool check_div_2gamma2() {
  for (std::uint32_t y = 0; y < (1U << 15); ++y) {
    if (((y * 65601U) >> 26) != y / 1023U) return false;
  }
  return true;
}
static_assert(check_div_2gamma2(), "multiply-shift division by 1023 is exact on its range");

// All ones when a == b, else zero.
[[nodiscard]] constexpr std::int32_t eq_mask(std::int32_t a, std::int32_t b) noexcept {
  const auto x = static_cast<std::uint32_t>(a ^ b);
  return -static_cast<std::int32_t>((x - 1U) >> 31 & ~(x >> 31) & 1U);
}

}  // namespace detail

// Decompose (Algorithm 36) for r in [0, q): r = r1 * 2 gamma2 + r0 with -gamma2 < r0 <= gamma2,
// except that the top class r - r0 = q - 1 maps to r1 = 0 and r0 - 1.
inline void decompose(std::int32_t r, std::int32_t& r1, std::int32_t& r0) noexcept {
  std::int32_t hi = detail::div_2gamma2(r + kGamma2 - 1);
  std::int32_t lo = r - hi * 2 * kGamma2;
  const std::int32_t top = detail::eq_mask(hi, (kQ - 1) / (2 * kGamma2));
  hi &= ~top;
  lo += top;  // top is -1 exactly when the class wraps
  r1 = hi;
  r0 = lo;
}

[[nodiscard]] inline std::int32_t high_bits(std::int32_t r) noexcept {
  std::int32_t r1;
  std::int32_t r0;
  decompose(r, r1, r0);
  return r1;
}

[[nodiscard]] inline std::int32_t low_bits(std::int32_t r) noexcept {
  std::int32_t r1;
  std::int32_t r0;
  decompose(r, r1, r0);
  return r0;
}

// UseHint (Algorithm 40) for h in {0, 1} and r in [0, q).
[[nodiscard]] inline std::int32_t use_hint(std::int32_t h, std::int32_t r) noexcept {
  constexpr std::int32_t kM = (kQ - 1) / (2 * kGamma2);  // 16 classes
  std::int32_t r1;
  std::int32_t r0;
  decompose(r, r1, r0);
  // +1 when r0 > 0, -1 otherwise; applied only when the hint is set.
  const std::int32_t step =
      1 - 2 * static_cast<std::int32_t>(static_cast<std::uint32_t>(r0 - 1) >> 31);
  return (r1 + (step & -h)) & (kM - 1);
}

// Largest coefficient magnitude of a polynomial with centred coefficients, without early exit.
[[nodiscard]] std::int32_t infinity_norm(const Poly& a) noexcept;

template <std::size_t K>
[[nodiscard]] std::int32_t infinity_norm(const PolyVec<K>& v) noexcept {
  std::int32_t m = 0;
  for (const Poly& p : v) {
    const std::int32_t n = infinity_norm(p);
    m ^= (m ^ n) & -static_cast<std::int32_t>(static_cast<std::uint32_t>(m - n) >> 31);
  }
  return m;
}

}  // namespace vur_rovu::crypto::ml_dsa
