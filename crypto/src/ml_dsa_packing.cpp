/*
 * Converts ML-DSA-65 keys, signatures and w1 to bytes and back, entirely through bit_pack and
 * bit_unpack, which stream 256 fixed-width values through a 64-bit accumulator. Signed
 * coefficients are stored as b minus the coefficient, so every packed value is nonnegative, while
 * unsigned ones are stored as they are. Secret-key fields sit at the offsets defined in the
 * header. Only sig_decode can reject its input, and it accepts a single encoding for each hint
 * vector.
 */
#include "ml_dsa_packing.h"

#include <algorithm>

namespace vur_rovu::crypto::ml_dsa {
namespace {

// Packs the 256 values value(0), ..., value(255) of Bits bits each, least significant bit
// first, into 32 * Bits bytes (BitPack / SimpleBitPack with BitsToBytes, Algorithms 16-17).
template <std::size_t Bits, class Value>
void bit_pack(std::uint8_t* out, Value value) noexcept {
  // acc holds filled pending bits, fewer than 8 before each value is added, so with at most 20
  // bits per value it stays below 2^28.
  std::uint64_t acc = 0;
  unsigned filled = 0;
  for (std::size_t i = 0; i < kN; ++i) {
    // value(i) must fit in Bits bits, otherwise its high bits overlap the next value.
    acc |= std::uint64_t{value(i)} << filled;
    filled += Bits;
    // For Bits = 10 the first four values give filled = 10, 12, 14, 16, writing 1, 1, 1 and 2
    // bytes, which is 40 bits in exactly 5 bytes; since 256 * Bits is a multiple of 8, nothing is
    // left unwritten at the end.
    while (filled >= 8) {
      *out++ = static_cast<std::uint8_t>(acc);
      acc >>= 8;
      filled -= 8;
    }
  }
}

// The inverse of bit_pack: hands store(i, v) each Bits-bit value v in order.
template <std::size_t Bits, class Store>
void bit_unpack(const std::uint8_t* in, Store store) noexcept {
  constexpr std::uint64_t kMask = (std::uint64_t{1} << Bits) - 1;
  std::uint64_t acc = 0;
  unsigned filled = 0;
  for (std::size_t i = 0; i < kN; ++i) {
    // Bytes are pulled only when needed, so exactly 32 * Bits bytes are read.
    while (filled < Bits) {
      acc |= std::uint64_t{*in++} << filled;
      filled += 8;
    }
    store(i, static_cast<std::int32_t>(acc & kMask));
    acc >>= Bits;
    filled -= Bits;
  }
}

// BitPack(w, a, b) stores b - w, which lies in [0, a + b].
template <std::size_t Bits>
void pack_offset(std::uint8_t* out, const Poly& p, std::int32_t b) noexcept {
  // For eta the coefficients -4..4 become 8..0, and for t0 the offset 2^12 maps (-2^12, 2^12] onto
  // [0, 2^13).
  bit_pack<Bits>(out, [&](std::size_t i) { return static_cast<std::uint32_t>(b - p.coeffs[i]); });
}

template <std::size_t Bits>
void unpack_offset(Poly& p, const std::uint8_t* in, std::int32_t b) noexcept {
  // Every Bits-bit value is accepted, so a decoded coefficient lies in (b - 2^Bits, b] and is not
  // range-checked here.
  bit_unpack<Bits>(in, [&](std::size_t i, std::int32_t v) { p.coeffs[i] = b - v; });
}

template <std::size_t Bits>
void pack_simple(std::uint8_t* out, const Poly& p) noexcept {
  bit_pack<Bits>(out, [&](std::size_t i) { return static_cast<std::uint32_t>(p.coeffs[i]); });
}

template <std::size_t Bits>
void unpack_simple(Poly& p, const std::uint8_t* in) noexcept {
  bit_unpack<Bits>(in, [&](std::size_t i, std::int32_t v) { p.coeffs[i] = v; });
}

constexpr std::int32_t kT0Offset = 1 << (kD - 1);

}  // namespace

void pk_encode(PublicKeyBytes out, std::span<const std::uint8_t, kSeedLen> rho,
               const PolyVecK& t1) noexcept {
  std::copy(rho.begin(), rho.end(), out.begin());
  for (std::size_t i = 0; i < kK; ++i) {
    pack_simple<kT1Bits>(out.data() + kSeedLen + i * kT1PolyBytes, t1[i]);
  }
}

void pk_decode(std::span<const std::uint8_t, kPublicKeyBytes> pk,
               std::span<std::uint8_t, kSeedLen> rho, PolyVecK& t1) noexcept {
  // No check is needed, because every 10-bit value is a valid t1 coefficient.
  std::copy_n(pk.begin(), kSeedLen, rho.begin());
  for (std::size_t i = 0; i < kK; ++i) {
    unpack_simple<kT1Bits>(t1[i], pk.data() + kSeedLen + i * kT1PolyBytes);
  }
}

void sk_encode(SecretKeyBytes out, std::span<const std::uint8_t, kSeedLen> rho,
               std::span<const std::uint8_t, kSeedLen> key,
               std::span<const std::uint8_t, kCrhLen> tr, const PolyVecL& s1, const PolyVecK& s2,
               const PolyVecK& t0) noexcept {
  // Fields are placed as rho, K, tr, then the s1, s2 and t0 polynomials, at the offsets defined in
  // the header.
  std::copy(rho.begin(), rho.end(), out.begin() + kSkRhoOffset);
  std::copy(key.begin(), key.end(), out.begin() + kSkKeyOffset);
  std::copy(tr.begin(), tr.end(), out.begin() + kSkTrOffset);
  for (std::size_t i = 0; i < kL; ++i) {
    pack_offset<kEtaBits>(out.data() + kSkS1Offset + i * kEtaPolyBytes, s1[i], kEta);
  }
  for (std::size_t i = 0; i < kK; ++i) {
    pack_offset<kEtaBits>(out.data() + kSkS2Offset + i * kEtaPolyBytes, s2[i], kEta);
  }
  for (std::size_t i = 0; i < kK; ++i) {
    pack_offset<kT0Bits>(out.data() + kSkT0Offset + i * kT0PolyBytes, t0[i], kT0Offset);
  }
}

void sk_decode(std::span<const std::uint8_t, kSecretKeyBytes> sk, PolyVecL& s1, PolyVecK& s2,
               PolyVecK& t0) noexcept {
  for (std::size_t i = 0; i < kL; ++i) {
    unpack_offset<kEtaBits>(s1[i], sk.data() + kSkS1Offset + i * kEtaPolyBytes, kEta);
  }
  for (std::size_t i = 0; i < kK; ++i) {
    unpack_offset<kEtaBits>(s2[i], sk.data() + kSkS2Offset + i * kEtaPolyBytes, kEta);
  }
  for (std::size_t i = 0; i < kK; ++i) {
    unpack_offset<kT0Bits>(t0[i], sk.data() + kSkT0Offset + i * kT0PolyBytes, kT0Offset);
  }
}

void sig_encode(SignatureBytes out, std::span<const std::uint8_t, kLambdaBytes> c_tilde,
                const PolyVecL& z, const Hints& h) noexcept {
  std::copy(c_tilde.begin(), c_tilde.end(), out.begin());
  std::uint8_t* p = out.data() + kLambdaBytes;
  for (std::size_t i = 0; i < kL; ++i) {
    pack_offset<kZBits>(p + i * kZPolyBytes, z[i], kGamma1);
  }
  // HintBitPack (Algorithm 20): the positions of the ones, then one running count per
  // polynomial. Only a signature that is returned gets here, so h is public.
  std::uint8_t* y = p + kL * kZPolyBytes;
  // Zeroing first leaves unused position bytes at zero, as sig_decode requires.
  std::fill_n(y, kOmega + kK, std::uint8_t{0});
  std::size_t index = 0;
  for (std::size_t i = 0; i < kK; ++i) {
    for (std::size_t j = 0; j < kN; ++j) {
      // Positions are written in increasing j, so they strictly increase within each polynomial;
      // the at-most-omega precondition keeps index within the position bytes.
      if (h[i].coeffs[j] != 0) y[index++] = static_cast<std::uint8_t>(j);
    }
    // The counts are cumulative: polynomials with 2, 0 and 3 ones store 2, 2, 5.
    y[kOmega + i] = static_cast<std::uint8_t>(index);
  }
}

bool sig_decode(std::span<const std::uint8_t, kSignatureBytes> sig, PolyVecL& z,
                Hints& h) noexcept {
  const std::uint8_t* p = sig.data() + kLambdaBytes;
  for (std::size_t i = 0; i < kL; ++i) {
    unpack_offset<kZBits>(z[i], p + i * kZPolyBytes, kGamma1);
  }
  // HintBitUnpack (Algorithm 21): counts never decrease nor exceed omega, positions within
  // a polynomial strictly increase, and unused position bytes are zero, so that every
  // hint vector has exactly one encoding.
  const std::uint8_t* y = p + kL * kZPolyBytes;
  for (Poly& poly : h) poly.coeffs.fill(0);
  std::size_t index = 0;
  for (std::size_t i = 0; i < kK; ++i) {
    const std::size_t count = y[kOmega + i];
    // count < index rejects a decreasing count, and count > omega keeps the position reads below
    // the count bytes.
    if (count < index || count > kOmega) return false;
    const std::size_t first = index;
    for (; index < count; ++index) {
      // Strict increase rejects repeated or unordered positions; the first position of each
      // polynomial is not compared with the previous polynomial's.
      if (index > first && y[index - 1] >= y[index]) return false;
      // A position is one byte, below kN, so it always indexes within coeffs.
      h[i].coeffs[y[index]] = 1;
    }
  }
  // Slots past the last count must be zero, so that the encoding is unique.
  for (; index < kOmega; ++index) {
    if (y[index] != 0) return false;
  }
  return true;
}

void w1_encode(std::span<std::uint8_t, kW1Bytes> out, const PolyVecK& w1) noexcept {
  // Each w1 coefficient lies in [0, 16) and so fits in 4 bits.
  for (std::size_t i = 0; i < kK; ++i) pack_simple<kW1Bits>(out.data() + i * kW1PolyBytes, w1[i]);
}

void unpack_z(Poly& z, std::span<const std::uint8_t, kZPolyBytes> in) noexcept {
  unpack_offset<kZBits>(z, in.data(), kGamma1);
}

}  // namespace vur_rovu::crypto::ml_dsa
