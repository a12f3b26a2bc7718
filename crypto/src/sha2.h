// SHA-256 and SHA-512 (FIPS 180-4) through OpenSSL. Internal to the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace vur_rovu::crypto {

inline constexpr std::size_t kSha256Len = 32;
inline constexpr std::size_t kSha512Len = 64;

// Hash of the concatenation of parts, written to out.
void sha256(std::span<std::uint8_t, kSha256Len> out,
            std::initializer_list<std::span<const std::uint8_t>> parts) noexcept;
void sha512(std::span<std::uint8_t, kSha512Len> out,
            std::initializer_list<std::span<const std::uint8_t>> parts) noexcept;

}  // namespace vur_rovu::crypto
