// Ed25519 of RFC 8032 (pure, no context) through OpenSSL, plus our own point decoding.
// Internal to the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "vur_rovu/hybrid_keys.h"  // the key and signature sizes

namespace vur_rovu::crypto {

// The public key of a 32-byte secret seed (RFC 8032 section 5.1.5).
void ed25519_public_key(std::span<std::uint8_t, kEd25519PublicKeyLen> public_key,
                        std::span<const std::uint8_t, kEd25519SeedLen> seed) noexcept;

// Deterministic signature; false only if the library fails.
[[nodiscard]] bool ed25519_sign(std::span<std::uint8_t, kEd25519SignatureLen> signature,
                                std::span<const std::uint8_t, kEd25519SeedLen> seed,
                                std::span<const std::uint8_t> message) noexcept;

// Cofactorless verification: S < l, R compared as bytes with the encoding of [S]B - [k]A,
// small-order A and R not refused. A must already have passed ed25519_point_decodes: the
// library decodes points leniently (y >= p, x = 0 with the sign bit set).
[[nodiscard]] bool ed25519_verify(
    std::span<const std::uint8_t, kEd25519PublicKeyLen> public_key,
    std::span<const std::uint8_t> message,
    std::span<const std::uint8_t, kEd25519SignatureLen> signature) noexcept;

// RFC 8032 section 5.1.3 decoding: y below p, x recoverable, and x = 0 only with sign bit 0.
[[nodiscard]] bool ed25519_point_decodes(
    std::span<const std::uint8_t, kEd25519PublicKeyLen> encoded) noexcept;

}  // namespace vur_rovu::crypto
