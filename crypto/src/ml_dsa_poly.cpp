#include "ml_dsa_poly.h"

namespace vur_rovu::crypto::ml_dsa {
namespace {

constexpr std::int64_t mul_mod(std::int64_t a, std::int64_t b) { return a * b % kQ; }

constexpr std::int64_t pow_mod(std::int64_t base, std::int64_t exp) {
  std::int64_t result = 1;
  base %= kQ;
  while (exp > 0) {
    if ((exp & 1) != 0) result = mul_mod(result, base);
    base = mul_mod(base, base);
    exp >>= 1;
  }
  return result;
}

constexpr std::int64_t kMont = (std::int64_t{1} << 32) % kQ;  // 2^32 mod q

// The centred representative, so that Montgomery products stay well inside their bound.
constexpr std::int32_t centred(std::int64_t a) {
  a %= kQ;
  if (a > kQ / 2) a -= kQ;
  if (a < -kQ / 2) a += kQ;
  return static_cast<std::int32_t>(a);
}

constexpr unsigned bit_reverse_8(unsigned k) {
  unsigned r = 0;
  for (int i = 0; i < 8; ++i) r |= ((k >> i) & 1U) << (7 - i);
  return r;
}

// zetas[k] = 1753^BitRev8(k) mod q (1753 is a primitive 512th root of unity mod q),
// kept in Montgomery form (times 2^32).
constexpr std::array<std::int32_t, kN> make_zetas() {
  std::array<std::int32_t, kN> z{};
  for (unsigned k = 0; k < kN; ++k) z[k] = centred(mul_mod(pow_mod(1753, bit_reverse_8(k)), kMont));
  return z;
}

constexpr std::array<std::int32_t, kN> kZetas = make_zetas();
static_assert(pow_mod(1753, 256) == kQ - 1, "1753 has order 512");

// 256^-1 * 2^64 mod q: undoes the factor 256 of the inverse transform and leaves one 2^32
// behind after a Montgomery reduction.
constexpr std::int32_t kInvNttFactor =
    centred(mul_mod(mul_mod(pow_mod(256, kQ - 2), kMont), kMont));

// The same factor times the last layer's twiddle -zetas[1] (taken out of Montgomery form).
constexpr std::int32_t kInvNttLastFactor =
    centred(mul_mod(mul_mod(kInvNttFactor, -kZetas[1]), pow_mod(kMont, kQ - 2)));

}  // namespace

// The transforms and products are plain loops over independent lanes; on processors with
// AVX2 the compiler's vectorised copy of each runs instead (chosen once at load time).
#if defined(__x86_64__) && defined(__GNUC__)
#define VUR_ROVU_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VUR_ROVU_VECTOR_CLONES
#endif

VUR_ROVU_VECTOR_CLONES void ntt(Poly& poly) noexcept {
  auto& a = poly.coeffs;
  std::size_t m = 0;
  for (std::size_t len = 128; len >= 1; len >>= 1) {
    for (std::size_t start = 0; start < kN; start += 2 * len) {
      const std::int64_t zeta = kZetas[++m];
      for (std::size_t j = start; j < start + len; ++j) {
        const std::int32_t t = montgomery_reduce(zeta * a[j + len]);
        a[j + len] = a[j] - t;
        a[j] = a[j] + t;
      }
    }
  }
}

VUR_ROVU_VECTOR_CLONES void inv_ntt_to_mont(Poly& poly) noexcept {
  auto& a = poly.coeffs;
  std::size_t m = kN;
  // Sums are left unreduced: after seven layers they stay below 128 q, so the last layer's
  // sums and differences stay below 256 q < 2^31.
  for (std::size_t len = 1; len < kN / 2; len <<= 1) {
    for (std::size_t start = 0; start < kN; start += 2 * len) {
      const std::int64_t zeta = -kZetas[--m];
      for (std::size_t j = start; j < start + len; ++j) {
        const std::int32_t t = a[j];
        a[j] = t + a[j + len];
        a[j + len] = montgomery_reduce(zeta * (t - a[j + len]));
      }
    }
  }
  // The last layer (zeta index 1) with the final scaling folded into its two products.
  for (std::size_t j = 0; j < kN / 2; ++j) {
    const std::int32_t t = a[j];
    const std::int32_t u = a[j + kN / 2];
    a[j] = montgomery_reduce(std::int64_t{kInvNttFactor} * (t + u));
    a[j + kN / 2] = montgomery_reduce(std::int64_t{kInvNttLastFactor} * (t - u));
  }
}

VUR_ROVU_VECTOR_CLONES void pointwise_montgomery(Poly& c, const Poly& a, const Poly& b) noexcept {
  for (std::size_t i = 0; i < kN; ++i) {
    c.coeffs[i] = montgomery_reduce(std::int64_t{a.coeffs[i]} * b.coeffs[i]);
  }
}

VUR_ROVU_VECTOR_CLONES void matrix_multiply(PolyVecK& out, const Matrix& a,
                                            const PolyVecL& v) noexcept {
  // Entries of A-hat are below q and those of v below 9q, so the five products of a row
  // sum to less than 45 q^2, well inside the 2^31 q that one reduction accepts.
  for (std::size_t r = 0; r < kK; ++r) {
    for (std::size_t i = 0; i < kN; ++i) {
      std::int64_t acc = 0;
      for (std::size_t s = 0; s < kL; ++s) {
        acc += std::int64_t{a[r][s].coeffs[i]} * v[s].coeffs[i];
      }
      out[r].coeffs[i] = montgomery_reduce(acc);
    }
  }
}

std::int32_t infinity_norm(const Poly& a) noexcept {
  std::int32_t m = 0;
  for (const std::int32_t c : a.coeffs) {
    const std::int32_t x = abs_ct(c);
    m ^= (m ^ x) & -static_cast<std::int32_t>(static_cast<std::uint32_t>(m - x) >> 31);
  }
  return m;
}

}  // namespace vur_rovu::crypto::ml_dsa
