// X25519 of RFC 7748 through OpenSSL. Internal to the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "vur_rovu/hybrid_keys.h"  // kX25519KeyLen

namespace vur_rovu::crypto {

// Secrets are passed as drawn; both functions clamp a private copy and wipe it.
// X25519(secret, 9).
void x25519_public_key(std::span<std::uint8_t, kX25519KeyLen> public_key,
                       std::span<const std::uint8_t, kX25519KeyLen> secret) noexcept;

// X25519(secret, peer). The peer value's top bit is ignored and values at or above p are
// reduced. A small-order peer value gives the all-zero output, not a failure: the protocol
// has no zero check and both peers must derive the same bytes.
void x25519(std::span<std::uint8_t, kX25519KeyLen> shared,
            std::span<const std::uint8_t, kX25519KeyLen> secret,
            std::span<const std::uint8_t, kX25519KeyLen> peer) noexcept;

}  // namespace vur_rovu::crypto
