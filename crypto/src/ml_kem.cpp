// ML-KEM-768 following FIPS 203's algorithms. Coefficients are int16 in Montgomery-friendly
// form (R = 2^16); reductions are branch-free, and nothing indexes a table or branches on a
// secret value. Only SampleNTT's rejection, which works on public data, branches on data.
#include <array>
#include <bit>
#include <cstring>

#include "ct.h"
#include "keccak.h"
#include "ml_kem_internal.h"
#include "vur_rovu/random.h"
#include "vur_rovu/secret.h"

namespace vur_rovu::crypto::ml_kem {
namespace {

constexpr std::size_t kN = 256;
constexpr std::int16_t kQ = 3329;
constexpr std::size_t kK = 3;
constexpr unsigned kDu = 10;
constexpr unsigned kDv = 4;
constexpr std::size_t kPolyBytes = 384;  // ByteEncode12 of one poly
static_assert(kPolyVecBytes == kK * kPolyBytes);
constexpr std::size_t kC1Bytes = kK * 32 * kDu;  // 960
constexpr std::size_t kC2Bytes = 32 * kDv;       // 128
constexpr std::size_t kEtaBytes = 64 * 2;        // PRF output for eta = 2
constexpr std::int16_t kQInv = -3327;            // q^-1 mod 2^16
constexpr std::int16_t kRSquared = 1353;         // 2^32 mod q
constexpr std::int16_t kInvNttFactor = 1441;     // 2^32 / 128 mod q

static_assert(kPolyVecBytes + 32 == ML_KEM_768_ENCAPSULATION_KEY_LEN);
static_assert(kC1Bytes + kC2Bytes == ML_KEM_768_CIPHERTEXT_LEN);
static_assert(kPolyVecBytes + ML_KEM_768_ENCAPSULATION_KEY_LEN + 64 ==
              kExpandedDecapsulationKeyLen);

using Poly = std::array<std::int16_t, kN>;
using PolyVec = std::array<Poly, kK>;
using PolyMat = std::array<PolyVec, kK>;

// --- Field arithmetic ------------------------------------------------------------------

constexpr std::int32_t pow_mod(std::int32_t base, std::uint32_t exp) {
  std::int64_t r = 1, b = base;
  for (; exp != 0; exp >>= 1) {
    if ((exp & 1) != 0) r = r * b % kQ;
    b = b * b % kQ;
  }
  return static_cast<std::int32_t>(r);
}

constexpr std::uint32_t bit_rev7(std::uint32_t i) {
  std::uint32_t r = 0;
  for (int b = 0; b < 7; ++b) r |= ((i >> b) & 1U) << (6 - b);
  return r;
}

// x * 2^16 mod q, centred.
constexpr std::int16_t to_montgomery(std::int32_t x) {
  std::int32_t r = static_cast<std::int32_t>((static_cast<std::int64_t>(x) << 16) % kQ);
  if (r > kQ / 2) r -= kQ;
  return static_cast<std::int16_t>(r);
}

// ζ^BitRev7(i) with ζ = 17, for the NTT layers (FIPS 203, Algorithms 9 and 10).
constexpr std::array<std::int16_t, 128> kZetas = [] {
  std::array<std::int16_t, 128> z{};
  for (std::uint32_t i = 0; i < 128; ++i) z[i] = to_montgomery(pow_mod(17, bit_rev7(i)));
  return z;
}();

// ζ^(2·BitRev7(i)+1), the moduli of the base-case products (Algorithm 11).
constexpr std::array<std::int16_t, 128> kGammas = [] {
  std::array<std::int16_t, 128> g{};
  for (std::uint32_t i = 0; i < 128; ++i) g[i] = to_montgomery(pow_mod(17, 2 * bit_rev7(i) + 1));
  return g;
}();

static_assert(pow_mod(2, 32) == kRSquared);
static_assert(pow_mod(2, 32) * pow_mod(128, kQ - 2) % kQ == kInvNttFactor);
static_assert(static_cast<std::int16_t>(kQ * kQInv) == 1);

// a * 2^-16 mod q in (-q, q), for |a| < 2^15 q.
inline std::int16_t montgomery_reduce(std::int32_t a) noexcept {
  const auto t = static_cast<std::int16_t>(static_cast<std::int16_t>(a) * kQInv);
  return static_cast<std::int16_t>((a - static_cast<std::int32_t>(t) * kQ) >> 16);
}

inline std::int16_t mul_lo(std::int16_t a, std::int16_t b) noexcept {
  return static_cast<std::int16_t>(static_cast<std::int32_t>(a) * b);
}

inline std::int16_t mul_hi(std::int16_t a, std::int16_t b) noexcept {
  return static_cast<std::int16_t>((static_cast<std::int32_t>(a) * b) >> 16);
}

// a * b * 2^-16 mod q in (-q, q): montgomery_reduce(a * b) split into 16-bit high and low
// products, a shape the compiler turns into vector multiplies.
inline std::int16_t fqmul(std::int16_t a, std::int16_t b) noexcept {
  const std::int16_t t = mul_lo(mul_lo(a, b), kQInv);
  return static_cast<std::int16_t>(mul_hi(a, b) - mul_hi(t, kQ));
}

// a mod q, centred in [-(q-1)/2, (q-1)/2].
inline std::int16_t barrett_reduce(std::int16_t a) noexcept {
  constexpr std::int32_t kV = ((1 << 26) + kQ / 2) / kQ;
  const std::int32_t t = ((kV * a + (1 << 25)) >> 26) * kQ;
  return static_cast<std::int16_t>(a - t);
}

// (-q, q) -> [0, q).
inline std::int16_t to_canonical(std::int16_t a) noexcept {
  return static_cast<std::int16_t>(a + ((a >> 15) & kQ));
}

// --- Polynomials -----------------------------------------------------------------------

// Algorithm 9. Input |f| < q; output |f| < 8q, reduced by the caller.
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
  for (auto& c : f) c = barrett_reduce(c);
}

// Algorithm 10, with the final scaling also removing one Montgomery factor left by the
// base-case products.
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
  for (auto& c : f) c = fqmul(c, kInvNttFactor);
}

// The odd coefficients of b times ζ^(2·BitRev7(i)+1), computed once per vector operand and
// reused for every row it multiplies.
struct PolyVecCache {
  std::array<std::array<std::int16_t, kN / 2>, kK> b1_gamma;
};

void prepare_cache(PolyVecCache& cache, const PolyVec& b) noexcept {
  for (std::size_t v = 0; v < kK; ++v) {
    for (std::size_t p = 0; p < kN / 2; ++p)
      cache.b1_gamma[v][p] = fqmul(b[v][2 * p + 1], kGammas[p]);
  }
}

// Algorithms 11 and 12, accumulated over a vector: sum of a[v] ∘ b[v], times 2^-16. The
// products are summed in 32 bits and reduced once: |sum| < 6 q^2 < 2^15 q.
void multiply_ntts_accumulate(Poly& out, const PolyVec& a, const PolyVec& b,
                              const PolyVecCache& cache) noexcept {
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

void add_to(Poly& f, const Poly& g) noexcept {
  for (std::size_t i = 0; i < kN; ++i) f[i] = static_cast<std::int16_t>(f[i] + g[i]);
}

void reduce(Poly& f) noexcept {
  for (auto& c : f) c = barrett_reduce(c);
}

// --- Encodings (Algorithms 5 and 6) and compression (section 4.2.1) ---------------------

// f in [0, q) or centred; encodes the canonical values.
void byte_encode12(std::uint8_t* out, const Poly& f) noexcept {
  for (std::size_t i = 0; i < kN / 2; ++i) {
    const auto a = static_cast<std::uint16_t>(to_canonical(barrett_reduce(f[2 * i])));
    const auto b = static_cast<std::uint16_t>(to_canonical(barrett_reduce(f[2 * i + 1])));
    out[3 * i] = static_cast<std::uint8_t>(a);
    out[3 * i + 1] = static_cast<std::uint8_t>((a >> 8) | (b << 4));
    out[3 * i + 2] = static_cast<std::uint8_t>(b >> 4);
  }
}

// Each 12-bit value reduced modulo q (one conditional subtraction suffices below 4096).
void byte_decode12(Poly& f, const std::uint8_t* in) noexcept {
  auto mod_q = [](std::uint16_t x) {
    const auto y = static_cast<std::int16_t>(x - kQ);
    return static_cast<std::int16_t>(y + ((y >> 15) & kQ));
  };
  for (std::size_t i = 0; i < kN / 2; ++i) {
    const auto a = static_cast<std::uint16_t>(in[3 * i] | ((in[3 * i + 1] & 0x0F) << 8));
    const auto b = static_cast<std::uint16_t>((in[3 * i + 1] >> 4) | (in[3 * i + 2] << 4));
    f[2 * i] = mod_q(a);
    f[2 * i + 1] = mod_q(b);
  }
}

// Compress_d(x) = round(2^d x / q) mod 2^d for x in [0, q), by multiplication so that no
// division instruction sees a secret. floor((2^d x + 1664) / q) equals the rounding because
// q is odd, and 2^40 / q is precise enough for every numerator below 2^22.
inline std::uint32_t compress(std::int16_t x, unsigned d) noexcept {
  constexpr std::uint64_t kMul = (1ULL << 40) / kQ + 1;
  const std::uint64_t n = (static_cast<std::uint64_t>(static_cast<std::uint16_t>(x)) << d) + 1664;
  return static_cast<std::uint32_t>((n * kMul) >> 40) & ((1U << d) - 1);
}

inline std::int16_t decompress(std::uint32_t y, unsigned d) noexcept {
  return static_cast<std::int16_t>((y * static_cast<std::uint32_t>(kQ) + (1U << (d - 1))) >> d);
}

void encode_u(std::uint8_t* out, const PolyVec& u) noexcept {
  for (const Poly& f : u) {
    for (std::size_t i = 0; i < kN / 4; ++i) {
      std::array<std::uint32_t, 4> t{};
      for (std::size_t j = 0; j < 4; ++j)
        t[j] = compress(to_canonical(barrett_reduce(f[4 * i + j])), kDu);
      out[0] = static_cast<std::uint8_t>(t[0]);
      out[1] = static_cast<std::uint8_t>((t[0] >> 8) | (t[1] << 2));
      out[2] = static_cast<std::uint8_t>((t[1] >> 6) | (t[2] << 4));
      out[3] = static_cast<std::uint8_t>((t[2] >> 4) | (t[3] << 6));
      out[4] = static_cast<std::uint8_t>(t[3] >> 2);
      out += 5;
    }
  }
}

void decode_u(PolyVec& u, const std::uint8_t* in) noexcept {
  for (Poly& f : u) {
    for (std::size_t i = 0; i < kN / 4; ++i) {
      const std::uint32_t b0 = in[0], b1 = in[1], b2 = in[2], b3 = in[3], b4 = in[4];
      f[4 * i] = decompress((b0 | (b1 << 8)) & 0x3FF, kDu);
      f[4 * i + 1] = decompress(((b1 >> 2) | (b2 << 6)) & 0x3FF, kDu);
      f[4 * i + 2] = decompress(((b2 >> 4) | (b3 << 4)) & 0x3FF, kDu);
      f[4 * i + 3] = decompress(((b3 >> 6) | (b4 << 2)) & 0x3FF, kDu);
      in += 5;
    }
  }
}

void encode_v(std::uint8_t* out, const Poly& v) noexcept {
  for (std::size_t i = 0; i < kN / 2; ++i) {
    const std::uint32_t a = compress(to_canonical(barrett_reduce(v[2 * i])), kDv);
    const std::uint32_t b = compress(to_canonical(barrett_reduce(v[2 * i + 1])), kDv);
    out[i] = static_cast<std::uint8_t>(a | (b << 4));
  }
}

void decode_v(Poly& v, const std::uint8_t* in) noexcept {
  for (std::size_t i = 0; i < kN / 2; ++i) {
    v[2 * i] = decompress(in[i] & 0x0FU, kDv);
    v[2 * i + 1] = decompress(static_cast<std::uint32_t>(in[i] >> 4), kDv);
  }
}

// Decompress_1(ByteDecode_1(m)): bit 1 -> 1665, bit 0 -> 0, by masking.
void message_to_poly(Poly& f, std::span<const std::uint8_t, 32> m) noexcept {
  for (std::size_t i = 0; i < 32; ++i) {
    for (std::size_t j = 0; j < 8; ++j) {
      const auto bit = static_cast<std::int16_t>((m[i] >> j) & 1);
      f[8 * i + j] = static_cast<std::int16_t>(-bit & ((kQ + 1) / 2));
    }
  }
}

// ByteEncode_1(Compress_1(f)).
void poly_to_message(std::span<std::uint8_t, 32> m, const Poly& f) noexcept {
  for (std::size_t i = 0; i < 32; ++i) {
    std::uint32_t byte = 0;
    for (std::size_t j = 0; j < 8; ++j) {
      byte |= compress(to_canonical(barrett_reduce(f[8 * i + j])), 1) << j;
    }
    m[i] = static_cast<std::uint8_t>(byte);
  }
}

// --- Sampling (Algorithms 7 and 8) ------------------------------------------------------

// SampleNTT(ρ || j || i): rejection sampling of a uniform NTT-domain polynomial.
void sample_ntt(Poly& a, std::span<const std::uint8_t, 32> rho, std::uint8_t j, std::uint8_t i) {
  keccak::Shake128 xof;
  xof.absorb(rho);
  const std::array<std::uint8_t, 2> index = {j, i};
  xof.absorb(index);
  std::array<std::uint8_t, keccak::kShake128Rate> block{};
  std::size_t count = 0;
  while (count < kN) {
    xof.squeeze(block);
    for (std::size_t p = 0; p + 3 <= block.size() && count < kN; p += 3) {
      const auto d1 = static_cast<std::uint16_t>(block[p] | ((block[p + 1] & 0x0F) << 8));
      const auto d2 = static_cast<std::uint16_t>((block[p + 1] >> 4) | (block[p + 2] << 4));
      if (d1 < kQ) a[count++] = static_cast<std::int16_t>(d1);
      if (d2 < kQ && count < kN) a[count++] = static_cast<std::int16_t>(d2);
    }
  }
}

// Â[i][j] = SampleNTT(ρ || j || i); `transposed` yields Âᵀ instead.
void generate_matrix(PolyMat& a, std::span<const std::uint8_t, 32> rho, bool transposed) {
  for (std::size_t i = 0; i < kK; ++i) {
    for (std::size_t j = 0; j < kK; ++j) {
      const auto ii = static_cast<std::uint8_t>(i), jj = static_cast<std::uint8_t>(j);
      if (transposed) {
        sample_ntt(a[i][j], rho, ii, jj);
      } else {
        sample_ntt(a[i][j], rho, jj, ii);
      }
    }
  }
}

// SamplePolyCBD_2(PRF_2(s, b)).
void sample_cbd2(Poly& f, std::span<const std::uint8_t, 32> s, std::uint8_t b) noexcept {
  std::array<std::uint8_t, kEtaBytes> buf{};
  keccak::Shake256 prf;
  prf.absorb(s);
  prf.absorb(std::span<const std::uint8_t>(&b, 1));
  prf.squeeze(buf);
  for (std::size_t w = 0; w < kEtaBytes / 4; ++w) {
    std::uint32_t t;
    std::memcpy(&t, buf.data() + 4 * w, 4);
    const std::uint32_t d = (t & 0x55555555U) + ((t >> 1) & 0x55555555U);
    for (std::size_t k = 0; k < 8; ++k) {
      const auto x = static_cast<std::int16_t>((d >> (4 * k)) & 3U);
      const auto y = static_cast<std::int16_t>((d >> (4 * k + 2)) & 3U);
      f[8 * w + k] = static_cast<std::int16_t>(x - y);
    }
  }
  secure_wipe(buf);
}

// --- K-PKE (Algorithms 13 to 15) --------------------------------------------------------

}  // namespace

void k_pke_keygen_from(std::span<std::uint8_t, ML_KEM_768_ENCAPSULATION_KEY_LEN> ek,
                       std::span<std::uint8_t, kPolyVecBytes> dk_pke,
                       std::span<const std::uint8_t, 32> rho,
                       std::span<const std::uint8_t, 32> sigma) {
  PolyMat a;
  generate_matrix(a, rho, false);
  PolyVec s, e;
  std::uint8_t n = 0;
  for (auto& p : s) sample_cbd2(p, sigma, n++);
  for (auto& p : e) sample_cbd2(p, sigma, n++);
  for (auto& p : s) ntt(p);
  for (auto& p : e) ntt(p);

  PolyVecCache s_cache;
  prepare_cache(s_cache, s);
  for (std::size_t i = 0; i < kK; ++i) {
    Poly t;
    multiply_ntts_accumulate(t, a[i], s, s_cache);
    for (auto& c : t) c = fqmul(c, kRSquared);  // undo the product's 2^-16
    add_to(t, e[i]);
    byte_encode12(ek.data() + i * kPolyBytes, t);
  }
  std::memcpy(ek.data() + kPolyVecBytes, rho.data(), 32);
  for (std::size_t i = 0; i < kK; ++i) byte_encode12(dk_pke.data() + i * kPolyBytes, s[i]);

  secure_wipe_object(s);
  secure_wipe_object(e);
  secure_wipe_object(s_cache);
}

namespace {

// K-PKE.KeyGen(d): (ρ, σ) = G(d || k).
void k_pke_keygen(std::span<std::uint8_t, ML_KEM_768_ENCAPSULATION_KEY_LEN> ek,
                  std::span<std::uint8_t, kPolyVecBytes> dk_pke,
                  std::span<const std::uint8_t, 32> d) {
  std::array<std::uint8_t, 33> g_in{};
  std::memcpy(g_in.data(), d.data(), 32);
  g_in[32] = static_cast<std::uint8_t>(kK);
  std::array<std::uint8_t, 64> rho_sigma{};
  keccak::sha3_512(rho_sigma, g_in);
  ct::declassify(rho_sigma.data(), 32);  // ρ is published in ek
  k_pke_keygen_from(ek, dk_pke, std::span<const std::uint8_t, 32>(rho_sigma.data(), 32),
                    std::span<const std::uint8_t, 32>(rho_sigma.data() + 32, 32));
  secure_wipe_object(rho_sigma);
  secure_wipe_object(g_in);
}

void k_pke_encrypt(std::span<std::uint8_t, ML_KEM_768_CIPHERTEXT_LEN> c,
                   std::span<const std::uint8_t, ML_KEM_768_ENCAPSULATION_KEY_LEN> ek,
                   std::span<const std::uint8_t, 32> m, std::span<const std::uint8_t, 32> r) {
  PolyVec t_hat;
  for (std::size_t i = 0; i < kK; ++i) byte_decode12(t_hat[i], ek.data() + i * kPolyBytes);
  const std::span<const std::uint8_t, 32> rho(ek.data() + kPolyVecBytes, 32);
  PolyMat a_t;
  generate_matrix(a_t, rho, true);

  PolyVec y, e1, u;
  Poly e2, v, mu;
  std::uint8_t n = 0;
  for (auto& p : y) sample_cbd2(p, r, n++);
  for (auto& p : e1) sample_cbd2(p, r, n++);
  sample_cbd2(e2, r, n);
  for (auto& p : y) ntt(p);
  PolyVecCache y_cache;
  prepare_cache(y_cache, y);

  for (std::size_t i = 0; i < kK; ++i) {
    multiply_ntts_accumulate(u[i], a_t[i], y, y_cache);
    ntt_inverse(u[i]);
    add_to(u[i], e1[i]);
  }
  multiply_ntts_accumulate(v, t_hat, y, y_cache);
  ntt_inverse(v);
  message_to_poly(mu, m);
  add_to(v, e2);
  add_to(v, mu);

  encode_u(c.data(), u);
  encode_v(c.data() + kC1Bytes, v);

  secure_wipe_object(y);
  secure_wipe_object(y_cache);
  secure_wipe_object(e1);
  secure_wipe_object(e2);
  secure_wipe_object(u);
  secure_wipe_object(v);
  secure_wipe_object(mu);
}

void k_pke_decrypt(std::span<std::uint8_t, 32> m,
                   std::span<const std::uint8_t, kPolyVecBytes> dk_pke,
                   std::span<const std::uint8_t, ML_KEM_768_CIPHERTEXT_LEN> c) noexcept {
  PolyVec u, s_hat;
  Poly v, w;
  decode_u(u, c.data());
  decode_v(v, c.data() + kC1Bytes);
  for (std::size_t i = 0; i < kK; ++i) byte_decode12(s_hat[i], dk_pke.data() + i * kPolyBytes);
  for (auto& p : u) ntt(p);
  PolyVecCache u_cache;
  prepare_cache(u_cache, u);
  multiply_ntts_accumulate(w, s_hat, u, u_cache);
  ntt_inverse(w);
  for (std::size_t i = 0; i < kN; ++i) w[i] = static_cast<std::int16_t>(v[i] - w[i]);
  reduce(w);
  poly_to_message(m, w);
  secure_wipe_object(s_hat);
  secure_wipe_object(u);
  secure_wipe_object(u_cache);
  secure_wipe_object(v);
  secure_wipe_object(w);
}

// Encaps_internal (Algorithm 17), with H(ek) supplied.
void encaps_internal(std::span<std::uint8_t, ML_KEM_768_CIPHERTEXT_LEN> c, MlKemSharedSecret& k,
                     std::span<const std::uint8_t, ML_KEM_768_ENCAPSULATION_KEY_LEN> ek,
                     std::span<const std::uint8_t, 32> m) {
  std::array<std::uint8_t, 64> g_in{};
  std::memcpy(g_in.data(), m.data(), 32);
  keccak::sha3_256(std::span<std::uint8_t, 32>(g_in.data() + 32, 32), ek);
  std::array<std::uint8_t, 64> k_r{};
  keccak::sha3_512(k_r, g_in);
  std::memcpy(k.data(), k_r.data(), 32);
  k_pke_encrypt(c, ek, m, std::span<const std::uint8_t, 32>(k_r.data() + 32, 32));
  secure_wipe_object(g_in);
  secure_wipe_object(k_r);
}

// The type and modulus checks of FIPS 203 section 7.2.
bool encapsulation_key_is_valid(std::span<const std::uint8_t> ek) noexcept {
  if (ek.size() != ML_KEM_768_ENCAPSULATION_KEY_LEN) return false;
  std::array<std::uint8_t, kPolyBytes> reencoded{};
  for (std::size_t i = 0; i < kK; ++i) {
    Poly f;
    byte_decode12(f, ek.data() + i * kPolyBytes);
    byte_encode12(reencoded.data(), f);
    if (std::memcmp(reencoded.data(), ek.data() + i * kPolyBytes, kPolyBytes) != 0) return false;
  }
  return true;
}

Error invalid_encapsulation_key() {
  return Error::crypto("Invalid ML-KEM-768 encapsulation key length");
}

}  // namespace

void keygen_internal(std::span<std::uint8_t, ML_KEM_768_ENCAPSULATION_KEY_LEN> ek,
                     std::span<std::uint8_t, kExpandedDecapsulationKeyLen> dk,
                     std::span<const std::uint8_t, 32> d, std::span<const std::uint8_t, 32> z) {
  k_pke_keygen(ek, dk.first<kPolyVecBytes>(), d);
  std::uint8_t* p = dk.data() + kPolyVecBytes;
  std::memcpy(p, ek.data(), ek.size());
  p += ek.size();
  keccak::sha3_256(std::span<std::uint8_t, 32>(p, 32), ek);
  std::memcpy(p + 32, z.data(), 32);
}

MlKemSharedSecret decaps_internal(std::span<const std::uint8_t, kExpandedDecapsulationKeyLen> dk,
                                  std::span<const std::uint8_t, ML_KEM_768_CIPHERTEXT_LEN> c) {
  const auto dk_pke = dk.first<kPolyVecBytes>();
  const auto ek = dk.subspan<kPolyVecBytes, ML_KEM_768_ENCAPSULATION_KEY_LEN>();
  const auto h = dk.subspan<kPolyVecBytes + ML_KEM_768_ENCAPSULATION_KEY_LEN, 32>();
  const auto z = dk.subspan<kPolyVecBytes + ML_KEM_768_ENCAPSULATION_KEY_LEN + 32, 32>();

  std::array<std::uint8_t, 64> g_in{};
  k_pke_decrypt(std::span<std::uint8_t, 32>(g_in.data(), 32), dk_pke, c);
  std::memcpy(g_in.data() + 32, h.data(), 32);
  std::array<std::uint8_t, 64> k_r{};
  keccak::sha3_512(k_r, g_in);

  // K̄ = J(z || c).
  std::array<std::uint8_t, 32> k_bar{};
  keccak::Shake256 j;
  j.absorb(z);
  j.absorb(c);
  j.squeeze(k_bar);

  std::array<std::uint8_t, ML_KEM_768_CIPHERTEXT_LEN> c_prime{};
  k_pke_encrypt(c_prime, ek, std::span<const std::uint8_t, 32>(g_in.data(), 32),
                std::span<const std::uint8_t, 32>(k_r.data() + 32, 32));

  // Implicit rejection without a branch: mask is all ones when c' == c.
  std::uint8_t diff = 0;
  for (std::size_t i = 0; i < c.size(); ++i)
    diff = static_cast<std::uint8_t>(diff | (c[i] ^ c_prime[i]));
  const std::uint32_t d32 = ct::value_barrier(std::uint32_t{diff});
  const auto keep = static_cast<std::uint8_t>(((d32 - 1U) >> 8) & 0xFFU);  // 0xFF iff equal
  MlKemSharedSecret k;
  for (std::size_t i = 0; i < 32; ++i) {
    k[i] =
        static_cast<std::uint8_t>((k_r[i] & keep) | (k_bar[i] & static_cast<std::uint8_t>(~keep)));
  }
  secure_wipe_object(g_in);
  secure_wipe_object(k_r);
  secure_wipe_object(k_bar);
  return k;
}

Result<MlKemSharedSecret> decapsulate(std::span<const std::uint8_t> seed,
                                      std::span<const std::uint8_t> ciphertext) {
  if (seed.size() != ML_KEM_768_SEED_LEN)
    return tl::unexpected(Error::crypto("Invalid ML-KEM-768 seed length"));
  if (ciphertext.size() != ML_KEM_768_CIPHERTEXT_LEN) {
    return tl::unexpected(Error::crypto("Invalid ML-KEM-768 ciphertext length"));
  }
  std::array<std::uint8_t, ML_KEM_768_ENCAPSULATION_KEY_LEN> ek{};
  SecretBytes dk(kExpandedDecapsulationKeyLen);
  keygen_internal(ek, std::span<std::uint8_t, kExpandedDecapsulationKeyLen>(dk.data(), dk.size()),
                  std::span<const std::uint8_t, 32>(seed.data(), 32),
                  std::span<const std::uint8_t, 32>(seed.data() + 32, 32));
  return decaps_internal(
      std::span<const std::uint8_t, kExpandedDecapsulationKeyLen>(dk.data(), dk.size()),
      std::span<const std::uint8_t, ML_KEM_768_CIPHERTEXT_LEN>(ciphertext.data(),
                                                               ciphertext.size()));
}

}  // namespace vur_rovu::crypto::ml_kem

namespace vur_rovu::crypto {

Result<std::pair<MlKemSeed, std::vector<std::uint8_t>>> ml_kem_keygen() {
  MlKemSeed seed;
  // d and z are two draws, in this order, so a scripted source sees exactly 32 then 32.
  random_bytes(std::span<std::uint8_t>(seed.data(), 32));
  random_bytes(std::span<std::uint8_t>(seed.data() + 32, 32));
  auto ek = ml_kem_keygen_from_seed(std::span<const std::uint8_t, 32>(seed.data(), 32),
                                    std::span<const std::uint8_t, 32>(seed.data() + 32, 32));
  return std::pair{std::move(seed), std::move(ek)};
}

std::vector<std::uint8_t> ml_kem_keygen_from_seed(
    std::span<const std::uint8_t, 32> d, [[maybe_unused]] std::span<const std::uint8_t, 32> z) {
  // ek depends on d alone; z only enters the expanded decapsulation key, which is not kept.
  std::vector<std::uint8_t> ek(ML_KEM_768_ENCAPSULATION_KEY_LEN);
  std::array<std::uint8_t, ml_kem::kPolyVecBytes> dk_pke{};
  ml_kem::k_pke_keygen(
      std::span<std::uint8_t, ML_KEM_768_ENCAPSULATION_KEY_LEN>(ek.data(), ek.size()), dk_pke, d);
  secure_wipe(dk_pke);
  return ek;
}

namespace {

// Encapsulation to a key that has passed the checks.
std::pair<std::vector<std::uint8_t>, MlKemSharedSecret> encapsulate_checked(
    std::span<const std::uint8_t> encapsulation_key, std::span<const std::uint8_t, 32> m) {
  std::vector<std::uint8_t> c(ML_KEM_768_CIPHERTEXT_LEN);
  MlKemSharedSecret k;
  ml_kem::encaps_internal(std::span<std::uint8_t, ML_KEM_768_CIPHERTEXT_LEN>(c.data(), c.size()), k,
                          std::span<const std::uint8_t, ML_KEM_768_ENCAPSULATION_KEY_LEN>(
                              encapsulation_key.data(), encapsulation_key.size()),
                          m);
  return {std::move(c), std::move(k)};
}

}  // namespace

Result<std::pair<std::vector<std::uint8_t>, MlKemSharedSecret>> ml_kem_encapsulate(
    std::span<const std::uint8_t> encapsulation_key) {
  // Both checks come before the draw: a refused key consumes no randomness.
  if (!ml_kem::encapsulation_key_is_valid(encapsulation_key)) {
    return tl::unexpected(ml_kem::invalid_encapsulation_key());
  }
  MlKemSharedSecret m;
  random_bytes(m.span());
  return encapsulate_checked(encapsulation_key, m.span());
}

Result<std::pair<std::vector<std::uint8_t>, MlKemSharedSecret>> ml_kem_encapsulate_with(
    std::span<const std::uint8_t> encapsulation_key, std::span<const std::uint8_t, 32> m) {
  if (!ml_kem::encapsulation_key_is_valid(encapsulation_key)) {
    return tl::unexpected(ml_kem::invalid_encapsulation_key());
  }
  return encapsulate_checked(encapsulation_key, m);
}

}  // namespace vur_rovu::crypto
