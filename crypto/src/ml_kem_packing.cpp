/*
 * Converts ML-KEM-768 polynomials to and from bytes: 12-bit packing of key vectors, the compressed
 * ciphertext parts u (10 bits per coefficient) and v (4 bits), and the one-bit message. Encoders
 * bring each coefficient to its canonical value before packing. compress and decompress are the
 * shared rounding core, built only from multiply, shift and mask.
 */
#include "ml_kem_packing.h"

namespace vur_rovu::crypto::ml_kem {
namespace {

// Compress_d(x) = round(2^d x / q) mod 2^d for x in [0, q), by multiplication so that no
// division instruction sees a secret. floor((2^d x + 1664) / q) equals the rounding because
// q is odd, and 2^40 / q is precise enough for every numerator below 2^22.
inline std::uint32_t compress(std::int16_t x, unsigned d) noexcept {
  constexpr std::uint64_t kMul = (1ULL << 40) / kQ + 1;
  // 1664 is (q - 1) / 2, which turns the floor into rounding, and the final mask gives the mod
  // 2^d. For d = 1, x = 2497: n = 6658, the quotient is 2, and masking gives 0.
  const std::uint64_t n = (static_cast<std::uint64_t>(static_cast<std::uint16_t>(x)) << d) + 1664;
  return static_cast<std::uint32_t>((n * kMul) >> 40) & ((1U << d) - 1);
}

inline std::int16_t decompress(std::uint32_t y, unsigned d) noexcept {
  // Adding 2^(d-1) before the shift rounds the quotient; for d = 4, y = 15: (49935 + 8) >> 4 =
  // 3121.
  return static_cast<std::int16_t>((y * static_cast<std::uint32_t>(kQ) + (1U << (d - 1))) >> d);
}

}  // namespace

void byte_encode12(std::uint8_t* out, const Poly& f) noexcept {
  for (std::size_t i = 0; i < kN / 2; ++i) {
    const auto a = static_cast<std::uint16_t>(to_canonical(barrett_reduce(f[2 * i])));
    const auto b = static_cast<std::uint16_t>(to_canonical(barrett_reduce(f[2 * i + 1])));
    out[3 * i] = static_cast<std::uint8_t>(a);
    // Byte 1 takes a's top 4 bits and b's low 4 bits; the uint8_t casts drop the bits that belong
    // to the neighbouring byte.
    out[3 * i + 1] = static_cast<std::uint8_t>((a >> 8) | (b << 4));
    out[3 * i + 2] = static_cast<std::uint8_t>(b >> 4);
  }
}

void byte_decode12(Poly& f, const std::uint8_t* in) noexcept {
  auto mod_q = [](std::uint16_t x) {
    // The sign mask adds q back when x was below q, so 4000 becomes 671 and 100 stays 100.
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

void encode_u(std::uint8_t* out, const PolyVec& u) noexcept {
  for (const Poly& f : u) {
    for (std::size_t i = 0; i < kN / 4; ++i) {
      std::array<std::uint32_t, 4> t{};
      for (std::size_t j = 0; j < 4; ++j)
        t[j] = compress(to_canonical(barrett_reduce(f[4 * i + j])), kDu);
      // Four 10-bit values fill exactly 40 bits, so each group of four coefficients takes five
      // bytes.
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
      // The 0x3FF mask drops the bits of the next value that the wider read pulls in.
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

void message_to_poly(Poly& f, std::span<const std::uint8_t, 32> m) noexcept {
  for (std::size_t i = 0; i < 32; ++i) {
    for (std::size_t j = 0; j < 8; ++j) {
      const auto bit = static_cast<std::int16_t>((m[i] >> j) & 1);
      // -bit is 0 or all ones, so the mask chooses 0 or 1665 without branching on the message bit.
      f[8 * i + j] = static_cast<std::int16_t>(-bit & ((kQ + 1) / 2));
    }
  }
}

void poly_to_message(std::span<std::uint8_t, 32> m, const Poly& f) noexcept {
  for (std::size_t i = 0; i < 32; ++i) {
    std::uint32_t byte = 0;
    for (std::size_t j = 0; j < 8; ++j) {
      // Compress_1 yields 1 for canonical values 833 through 2496, the ones nearer q / 2 than 0.
      byte |= compress(to_canonical(barrett_reduce(f[8 * i + j])), 1) << j;
    }
    m[i] = static_cast<std::uint8_t>(byte);
  }
}

}  // namespace vur_rovu::crypto::ml_kem
