#include "ml_dsa_sampling.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "ct.h"
#include "keccak.h"
#include "vur_rovu/secret.h"

namespace vur_rovu::crypto::ml_dsa {
namespace {

// RejNTTPoly (Algorithm 30): three bytes at a time, the top bit of the third cleared,
// kept when below q (CoeffFromThreeBytes). The seed is public, so plain branches are fine.
void rej_ntt_poly(Poly& a, std::span<const std::uint8_t, kSeedLen + 2> seed) noexcept {
  keccak::Shake128 g;
  g.absorb(seed);
  std::array<std::uint8_t, keccak::kShake128Rate> block;  // a multiple of 3 bytes
  std::size_t j = 0;
  while (j < kN) {
    g.squeeze(block);
    for (std::size_t pos = 0; pos + 3 <= block.size() && j < kN; pos += 3) {
      const std::int32_t z = static_cast<std::int32_t>(block[pos]) |
                             static_cast<std::int32_t>(block[pos + 1]) << 8 |
                             static_cast<std::int32_t>(block[pos + 2] & 0x7F) << 16;
      if (z < kQ) a.coeffs[j++] = z;
    }
  }
}

// RejBoundedPoly (Algorithm 31) for eta = 4: each half-byte b below 9 gives 4 - b
// (CoeffFromHalfByte). The kept coefficients are secret, but which half-bytes are discarded
// is not: a discarded half-byte says nothing about the kept ones. So each block's keep
// pattern is worked out without branches and then declared public, and only that pattern
// steers the loop and the store positions.
void rej_bounded_poly(Poly& a, std::span<const std::uint8_t, kCrhLen + 2> seed) noexcept {
  keccak::Shake256 h;
  h.absorb(seed);
  std::array<std::uint8_t, keccak::kShake256Rate> block;
  std::array<std::uint8_t, 2 * keccak::kShake256Rate> keep;
  std::array<std::int32_t, kN + 1> out;  // the extra slot takes the stores once all are kept
  std::size_t j = 0;
  while (j < kN) {
    h.squeeze(block);
    for (std::size_t k = 0; k < block.size(); ++k) {
      keep[2 * k] =
          static_cast<std::uint8_t>((static_cast<std::uint32_t>(block[k] & 0x0F) - 9U) >> 31);
      keep[2 * k + 1] =
          static_cast<std::uint8_t>((static_cast<std::uint32_t>(block[k] >> 4) - 9U) >> 31);
    }
    ct::declassify(keep.data(), keep.size());
    // Every half-byte is written to the next free slot, which advances only past kept ones
    // (no branch, so no mispredictions on the random pattern either).
    for (std::size_t k = 0; k < block.size(); ++k) {
      out[j] = kEta - static_cast<std::int32_t>(block[k] & 0x0F);
      j += keep[2 * k] & static_cast<std::size_t>(j < kN);
      out[j] = kEta - static_cast<std::int32_t>(block[k] >> 4);
      j += keep[2 * k + 1] & static_cast<std::size_t>(j < kN);
    }
  }
  std::copy_n(out.begin(), kN, a.coeffs.begin());
  secure_wipe(out.data(), sizeof out);
  secure_wipe(block.data(), block.size());
}

}  // namespace

void expand_a(Matrix& a, std::span<const std::uint8_t, kSeedLen> rho) noexcept {
  std::array<std::uint8_t, kSeedLen + 2> seed;
  std::copy(rho.begin(), rho.end(), seed.begin());
  for (std::size_t r = 0; r < kK; ++r) {
    for (std::size_t s = 0; s < kL; ++s) {
      seed[kSeedLen] = static_cast<std::uint8_t>(s);
      seed[kSeedLen + 1] = static_cast<std::uint8_t>(r);
      rej_ntt_poly(a[r][s], seed);
    }
  }
}

void expand_s(PolyVecL& s1, PolyVecK& s2,
              std::span<const std::uint8_t, kCrhLen> rho_prime) noexcept {
  std::array<std::uint8_t, kCrhLen + 2> seed;
  std::copy(rho_prime.begin(), rho_prime.end(), seed.begin());
  auto sample = [&](Poly& p, std::size_t index) {
    seed[kCrhLen] = static_cast<std::uint8_t>(index);
    seed[kCrhLen + 1] = static_cast<std::uint8_t>(index >> 8);
    rej_bounded_poly(p, seed);
  };
  for (std::size_t r = 0; r < kL; ++r) sample(s1[r], r);
  for (std::size_t r = 0; r < kK; ++r) sample(s2[r], r + kL);
  secure_wipe(seed.data(), seed.size());
}

void expand_mask(PolyVecL& y, std::span<const std::uint8_t, kCrhLen> rho_second,
                 std::uint16_t kappa) noexcept {
  std::array<std::uint8_t, kCrhLen + 2> seed;
  std::copy(rho_second.begin(), rho_second.end(), seed.begin());
  std::array<std::uint8_t, kZPolyBytes> v;
  for (std::size_t r = 0; r < kL; ++r) {
    const auto index = static_cast<std::uint16_t>(kappa + r);
    seed[kCrhLen] = static_cast<std::uint8_t>(index);
    seed[kCrhLen + 1] = static_cast<std::uint8_t>(index >> 8);
    keccak::Shake256 h;
    h.absorb(seed);
    h.squeeze(v);
    unpack_z(y[r], v);
  }
  secure_wipe(v.data(), v.size());
  secure_wipe(seed.data(), seed.size());
}

void sample_in_ball(Poly& c, std::span<const std::uint8_t, kLambdaBytes> seed) noexcept {
  // The seed c~ is public even for a discarded signing attempt: it hashes mu and w1, and w1
  // depends on the mask y alone, not on the key. So the plain form of the algorithm is used.
  keccak::Shake256 h;
  h.absorb(seed);
  std::array<std::uint8_t, keccak::kShake256Rate> block;
  h.squeeze(block);
  std::uint64_t signs = 0;
  for (std::size_t i = 0; i < 8; ++i) signs |= std::uint64_t{block[i]} << (8 * i);
  std::size_t pos = 8;

  c.coeffs.fill(0);
  for (std::size_t i = kN - kTau; i < kN; ++i) {
    std::size_t j;
    do {
      if (pos == block.size()) {
        h.squeeze(block);
        pos = 0;
      }
      j = block[pos++];
    } while (j > i);
    c.coeffs[i] = c.coeffs[j];
    c.coeffs[j] = 1 - 2 * static_cast<std::int32_t>(signs & 1);
    signs >>= 1;
  }
}

}  // namespace vur_rovu::crypto::ml_dsa
