// ML-KEM-768 byte encodings (FIPS 203, Algorithms 5 and 6) and compression (section 4.2.1):
// ByteEncode_12/ByteDecode_12 of t-hat and s-hat, the compressed ciphertext parts u and v, and
// the message polynomial. Internal to the engine.
#pragma once

#include <cstdint>
#include <span>

#include "ml_kem_poly.h"

namespace vur_rovu::crypto::ml_kem {

// f in [0, q) or centred; encodes the canonical values.
void byte_encode12(std::uint8_t* out, const Poly& f) noexcept;

// Each 12-bit value reduced modulo q (one conditional subtraction suffices below 4096).
void byte_decode12(Poly& f, const std::uint8_t* in) noexcept;

void encode_u(std::uint8_t* out, const PolyVec& u) noexcept;

void decode_u(PolyVec& u, const std::uint8_t* in) noexcept;

void encode_v(std::uint8_t* out, const Poly& v) noexcept;

void decode_v(Poly& v, const std::uint8_t* in) noexcept;

// Decompress_1(ByteDecode_1(m)): bit 1 -> 1665, bit 0 -> 0, by masking.
void message_to_poly(Poly& f, std::span<const std::uint8_t, 32> m) noexcept;

// ByteEncode_1(Compress_1(f)).
void poly_to_message(std::span<std::uint8_t, 32> m, const Poly& f) noexcept;

}  // namespace vur_rovu::crypto::ml_kem
