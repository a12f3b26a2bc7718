/*
 * Derives ML-KEM polynomials from seeds using SHAKE. sample_ntt rejection-samples uniform
 * coefficients from SHAKE128 over ρ and two index bytes. generate_matrix fills the 3×3 matrix and
 * picks the order of those bytes. sample_cbd2 turns SHAKE256 output into coefficients in [-2, 2].
 */
#include "ml_kem_sampling.h"

#include <array>
#include <cstring>

#include "keccak.h"
#include "vur_rovu/secret.h"

namespace vur_rovu::crypto::ml_kem {

void sample_ntt(Poly& a, std::span<const std::uint8_t, 32> rho, std::uint8_t j, std::uint8_t i) {
  keccak::Shake128 xof;
  xof.absorb(rho);
  const std::array<std::uint8_t, 2> index = {j, i};
  xof.absorb(index);
  std::array<std::uint8_t, keccak::kShake128Rate> block{};
  std::size_t count = 0;
  while (count < kN) {
    xof.squeeze(block);
    // Each 3-byte triple yields two 12-bit candidates, and candidates ≥ q are rejected. Because of
    // this, the number of blocks squeezed depends on the data.
    for (std::size_t p = 0; p + 3 <= block.size() && count < kN; p += 3) {
      const auto d1 = static_cast<std::uint16_t>(block[p] | ((block[p + 1] & 0x0F) << 8));
      const auto d2 = static_cast<std::uint16_t>((block[p + 1] >> 4) | (block[p + 2] << 4));
      if (d1 < kQ) a[count++] = static_cast<std::int16_t>(d1);
      // count is checked again because the first candidate may have filled the last slot.
      if (d2 < kQ && count < kN) a[count++] = static_cast<std::int16_t>(d2);
    }
  }
}

void generate_matrix(PolyMat& a, std::span<const std::uint8_t, 32> rho, bool transposed) {
  for (std::size_t i = 0; i < kK; ++i) {
    for (std::size_t j = 0; j < kK; ++j) {
      const auto ii = static_cast<std::uint8_t>(i), jj = static_cast<std::uint8_t>(j);
      // Swapping the index bytes is the only difference between Â and Âᵀ.
      if (transposed) {
        sample_ntt(a[i][j], rho, ii, jj);
      } else {
        sample_ntt(a[i][j], rho, jj, ii);
      }
    }
  }
}

void sample_cbd2(Poly& f, std::span<const std::uint8_t, 32> s, std::uint8_t b) noexcept {
  std::array<std::uint8_t, kEtaBytes> buf{};
  keccak::Shake256 prf;
  prf.absorb(s);
  prf.absorb(std::span<const std::uint8_t>(&b, 1));
  prf.squeeze(buf);
  for (std::size_t w = 0; w < kEtaBytes / 4; ++w) {
    std::uint32_t t;
    std::memcpy(&t, buf.data() + 4 * w, 4);
    // Each 2-bit field of d counts the set bits in that pair of t. The low nibble 0111 gives x = 2
    // and y = 1, so the coefficient is 1. Eight coefficients per word over 32 words fill all 256.
    const std::uint32_t d = (t & 0x55555555U) + ((t >> 1) & 0x55555555U);
    for (std::size_t k = 0; k < 8; ++k) {
      const auto x = static_cast<std::int16_t>((d >> (4 * k)) & 3U);
      const auto y = static_cast<std::int16_t>((d >> (4 * k + 2)) & 3U);
      f[8 * w + k] = static_cast<std::int16_t>(x - y);
    }
  }
  // The buffer holds output derived from the secret seed.
  secure_wipe(buf);
}

}  // namespace vur_rovu::crypto::ml_kem
