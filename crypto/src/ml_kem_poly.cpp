/*
 * Builds the NTT twiddle tables at compile time and implements the forward and inverse NTT and the
 * base-case products for ML-KEM polynomials. A caller moves vectors into the NTT domain with ntt,
 * calls prepare_cache once on the right-hand vector, runs multiply_ntts_accumulate for each row,
 * and returns with ntt_inverse. add_to and reduce keep coefficients within int16. The
 * static_asserts check the header's hard-coded constants against values computed here.
 */
#include "ml_kem_poly.h"

namespace vur_rovu::crypto::ml_kem {
namespace {

// Square-and-multiply in 64 bits; every intermediate is below q^2, so nothing overflows. For
// pow_mod(17, 2), the first bit is 0 and b becomes 289; the next bit is 1, so r becomes 289.
constexpr std::int32_t pow_mod(std::int32_t base, std::uint32_t exp) {
  std::int64_t r = 1, b = base;
  for (; exp != 0; exp >>= 1) {
    if ((exp & 1) != 0) r = r * b % kQ;
    b = b * b % kQ;
  }
  return static_cast<std::int32_t>(r);
}

// Reverses the low seven bits. For example, 1 (0000001) becomes 64 (1000000) and 3 becomes 96.
constexpr std::uint32_t bit_rev7(std::uint32_t i) {
  std::uint32_t r = 0;
  for (int b = 0; b < 7; ++b) r |= ((i >> b) & 1U) << (6 - b);
  return r;
}

// x * 2^16 mod q, centred.
constexpr std::int16_t to_montgomery(std::int32_t x) {
  // x is never negative here, so r starts in [0, q). Values above 1664 are shifted down by q,
  // which gives [-1664, 1664].
  std::int32_t r = static_cast<std::int32_t>((static_cast<std::int64_t>(x) << 16) % kQ);
  if (r > kQ / 2) r -= kQ;
  return static_cast<std::int16_t>(r);
}

// ζ^BitRev7(i) with ζ = 17, for the NTT layers (FIPS 203, Algorithms 9 and 10).
constexpr std::array<std::int16_t, 128> kZetas = [] {
  std::array<std::int16_t, 128> z{};
  // Entries are in Montgomery form, so fqmul by a zeta returns the plain product. Index 0 is never
  // read by ntt or ntt_inverse, which use indices 1 to 127.
  for (std::uint32_t i = 0; i < 128; ++i) z[i] = to_montgomery(pow_mod(17, bit_rev7(i)));
  return z;
}();

// ζ^(2·BitRev7(i)+1), the moduli of the base-case products (Algorithm 11).
constexpr std::array<std::int16_t, 128> kGammas = [] {
  std::array<std::int16_t, 128> g{};
  for (std::uint32_t i = 0; i < 128; ++i) g[i] = to_montgomery(pow_mod(17, 2 * bit_rev7(i) + 1));
  return g;
}();

// These checks tie kRSquared, kInvNttFactor and kQInv to values computed from q. Editing one
// constant without the others fails the build.
static_assert(pow_mod(2, 32) == kRSquared);
static_assert(pow_mod(2, 32) * pow_mod(128, kQ - 2) % kQ == kInvNttFactor);
static_assert(static_cast<std::int16_t>(kQ * kQInv) == 1);

}  // namespace

// Seven Cooley-Tukey layers, with len going 128, 64, …, 2, consume zetas 1 to 127 in order.
// Coefficients grow at each layer and are reduced only once at the end.
void ntt(Poly& f) noexcept {
  std::size_t i = 1;
  for (std::size_t len = 128; len >= 2; len /= 2) {
    for (std::size_t start = 0; start < kN; start += 2 * len) {
      const std::int16_t zeta = kZetas[i++];
      for (std::size_t j = start; j < start + len; ++j) {
        const std::int16_t t = fqmul(zeta, f[j + len]);
        f[j + len] = static_cast<std::int16_t>(f[j] - t);
        f[j] = static_cast<std::int16_t>(f[j] + t);
      }
    }
  }
  // Brings every coefficient back into the centred range expected by the products.
  for (auto& c : f) c = barrett_reduce(c);
}

// Gentleman-Sande layers run in reverse and walk the zetas back from 127 to 1. Sums are
// Barrett-reduced at each layer so they stay within int16.
void ntt_inverse(Poly& f) noexcept {
  std::size_t i = 127;
  for (std::size_t len = 2; len <= 128; len *= 2) {
    for (std::size_t start = 0; start < kN; start += 2 * len) {
      const std::int16_t zeta = kZetas[i--];
      for (std::size_t j = start; j < start + len; ++j) {
        const std::int16_t t = f[j];
        f[j] = barrett_reduce(static_cast<std::int16_t>(t + f[j + len]));
        f[j + len] = fqmul(zeta, static_cast<std::int16_t>(f[j + len] - t));
      }
    }
  }
  // fqmul by 2^32/128 multiplies by 2^16/128. The 1/128 completes the inverse, and the 2^16
  // cancels the 2^-16 that multiply_ntts_accumulate leaves.
  for (auto& c : f) c = fqmul(c, kInvNttFactor);
}

// Gammas are in Montgomery form, so each entry is b1·γ as a plain value. It is fed into the
// accumulated sum beside a0·b0.
void prepare_cache(PolyVecCache& cache, const PolyVec& b) noexcept {
  for (std::size_t v = 0; v < kK; ++v) {
    for (std::size_t p = 0; p < kN / 2; ++p)
      cache.b1_gamma[v][p] = fqmul(b[v][2 * p + 1], kGammas[p]);
  }
}

void multiply_ntts_accumulate(Poly& out, const PolyVec& a, const PolyVec& b,
                              const PolyVecCache& cache) noexcept {
  // Each pair (a0 + a1X)(b0 + b1X) mod (X^2 − γ) gives c0 = a0b0 + a1b1γ and c1 = a0b1 + a1b0. The
  // terms are summed over the three vectors before one Montgomery reduction.
  for (std::size_t p = 0; p < kN / 2; ++p) {
    std::int32_t c0 = 0, c1 = 0;
    for (std::size_t v = 0; v < kK; ++v) {
      const std::int32_t a0 = a[v][2 * p], a1 = a[v][2 * p + 1];
      const std::int32_t b0 = b[v][2 * p], b1 = b[v][2 * p + 1];
      c0 += a0 * b0 + a1 * cache.b1_gamma[v][p];
      c1 += a0 * b1 + a1 * b0;
    }
    out[2 * p] = montgomery_reduce(c0);
    out[2 * p + 1] = montgomery_reduce(c1);
  }
}

// Nothing is reduced here, so the caller must keep the sums within int16 and call reduce.
void add_to(Poly& f, const Poly& g) noexcept {
  for (std::size_t i = 0; i < kN; ++i) f[i] = static_cast<std::int16_t>(f[i] + g[i]);
}

void reduce(Poly& f) noexcept {
  for (auto& c : f) c = barrett_reduce(c);
}

}  // namespace vur_rovu::crypto::ml_kem
