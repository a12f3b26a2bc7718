// ML-DSA-65 byte encodings (FIPS 204, section 7.2): pkEncode/pkDecode, skEncode/skDecode,
// sigEncode/sigDecode, w1Encode, and the bit packing they are built from. Internal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "ml_dsa_poly.h"

namespace vur_rovu::crypto::ml_dsa {

inline constexpr std::size_t kSeedLen = 32;  // xi, rho, K, rnd
inline constexpr std::size_t kCrhLen = 64;   // tr, mu, rho', rho''
inline constexpr std::size_t kT1Bits = 10;   // bitlen(q - 1) - d
inline constexpr std::size_t kT0Bits = kD;   // t0 in (-2^12, 2^12]
inline constexpr std::size_t kEtaBits = 4;   // s in [-4, 4] as 4 - s
inline constexpr std::size_t kZBits = 20;    // z in (-gamma1, gamma1] as gamma1 - z
inline constexpr std::size_t kW1Bits = 4;    // w1 in [0, 16)
inline constexpr std::size_t kT1PolyBytes = kN * kT1Bits / 8;    // 320
inline constexpr std::size_t kT0PolyBytes = kN * kT0Bits / 8;    // 416
inline constexpr std::size_t kEtaPolyBytes = kN * kEtaBits / 8;  // 128
inline constexpr std::size_t kZPolyBytes = kN * kZBits / 8;      // 640
inline constexpr std::size_t kW1PolyBytes = kN * kW1Bits / 8;    // 128

inline constexpr std::size_t kPublicKeyBytes = kSeedLen + kK * kT1PolyBytes;
inline constexpr std::size_t kSecretKeyBytes =
    2 * kSeedLen + kCrhLen + (kL + kK) * kEtaPolyBytes + kK * kT0PolyBytes;
inline constexpr std::size_t kSignatureBytes = kLambdaBytes + kL * kZPolyBytes + kOmega + kK;
inline constexpr std::size_t kW1Bytes = kK * kW1PolyBytes;
static_assert(kPublicKeyBytes == 1952 && kSecretKeyBytes == 4032 && kSignatureBytes == 3309);

// Offsets inside the secret key rho || K || tr || s1 || s2 || t0.
inline constexpr std::size_t kSkRhoOffset = 0;
inline constexpr std::size_t kSkKeyOffset = kSeedLen;
inline constexpr std::size_t kSkTrOffset = 2 * kSeedLen;
inline constexpr std::size_t kSkS1Offset = kSkTrOffset + kCrhLen;
inline constexpr std::size_t kSkS2Offset = kSkS1Offset + kL * kEtaPolyBytes;
inline constexpr std::size_t kSkT0Offset = kSkS2Offset + kK * kEtaPolyBytes;

using PublicKeyBytes = std::span<std::uint8_t, kPublicKeyBytes>;
using SecretKeyBytes = std::span<std::uint8_t, kSecretKeyBytes>;
using SignatureBytes = std::span<std::uint8_t, kSignatureBytes>;

// Hints as sigEncode carries them: one 0/1 per coefficient.
using Hints = PolyVecK;

// pkEncode (Algorithm 22): rho || SimpleBitPack(t1[i], 2^10 - 1).
void pk_encode(PublicKeyBytes out, std::span<const std::uint8_t, kSeedLen> rho,
               const PolyVecK& t1) noexcept;
// pkDecode (Algorithm 23). Every 1952-byte string decodes.
void pk_decode(std::span<const std::uint8_t, kPublicKeyBytes> pk,
               std::span<std::uint8_t, kSeedLen> rho, PolyVecK& t1) noexcept;

// skEncode (Algorithm 24); s1, s2 in [-eta, eta], t0 in (-2^12, 2^12].
void sk_encode(SecretKeyBytes out, std::span<const std::uint8_t, kSeedLen> rho,
               std::span<const std::uint8_t, kSeedLen> key,
               std::span<const std::uint8_t, kCrhLen> tr, const PolyVecL& s1, const PolyVecK& s2,
               const PolyVecK& t0) noexcept;
// skDecode (Algorithm 25), the polynomial parts only; rho, K and tr are read in place.
// A packed s1/s2 value above 2 eta decodes to a coefficient below -eta, unchecked.
void sk_decode(std::span<const std::uint8_t, kSecretKeyBytes> sk, PolyVecL& s1, PolyVecK& s2,
               PolyVecK& t0) noexcept;

// sigEncode (Algorithm 26); z in (-gamma1, gamma1], h with at most omega ones.
void sig_encode(SignatureBytes out, std::span<const std::uint8_t, kLambdaBytes> c_tilde,
                const PolyVecL& z, const Hints& h) noexcept;
// sigDecode (Algorithm 27). False when the hint part is malformed (HintBitUnpack fails).
[[nodiscard]] bool sig_decode(std::span<const std::uint8_t, kSignatureBytes> sig, PolyVecL& z,
                              Hints& h) noexcept;

// w1Encode (Algorithm 28); w1 in [0, 16).
void w1_encode(std::span<std::uint8_t, kW1Bytes> out, const PolyVecK& w1) noexcept;

// BitUnpack(v, gamma1 - 1, gamma1) of one polynomial, as ExpandMask needs it.
void unpack_z(Poly& z, std::span<const std::uint8_t, kZPolyBytes> in) noexcept;

}  // namespace vur_rovu::crypto::ml_dsa
