// HKDF-SHA256 (RFC 5869) through OpenSSL. Internal to the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vur_rovu::crypto {

inline constexpr std::size_t kHkdfSha256MaxOutput = 255 * 32;

// Extract-then-expand into out. Returns false only when out is longer than RFC 5869 allows
// (255 hash lengths); out is then left zeroed.
[[nodiscard]] bool hkdf_sha256(std::span<std::uint8_t> out, std::span<const std::uint8_t> salt,
                               std::span<const std::uint8_t> ikm,
                               std::span<const std::uint8_t> info) noexcept;

}  // namespace vur_rovu::crypto
