// Ascon-AEAD128 (NIST SP 800-232): 16-byte key, 16-byte nonce, 16-byte tag appended to the
// ciphertext. Stateless.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "vur_rovu/errors.h"

namespace vur_rovu::crypto {

inline constexpr std::size_t kAsconKeyLen = 16;
inline constexpr std::size_t kAsconNonceLen = 16;
inline constexpr std::size_t kAsconTagLen = 16;

using AsconNonce = std::array<std::uint8_t, kAsconNonceLen>;

class AsconCipher {
 public:
  // Draws a fresh nonce from the random source (a failing source aborts) and returns
  // (ciphertext || tag, nonce). Never returns an error.
  [[nodiscard]] static Result<std::pair<std::vector<std::uint8_t>, AsconNonce>> encrypt(
      std::span<const std::uint8_t, kAsconKeyLen> key, std::span<const std::uint8_t> plaintext,
      std::span<const std::uint8_t> associated_data);

  // The same with a caller-chosen nonce, for known-answer tests. A nonce must never repeat
  // under one key.
  [[nodiscard]] static std::vector<std::uint8_t> encrypt_with_nonce(
      std::span<const std::uint8_t, kAsconKeyLen> key,
      std::span<const std::uint8_t, kAsconNonceLen> nonce, std::span<const std::uint8_t> plaintext,
      std::span<const std::uint8_t> associated_data);

  // Checks the tag in constant time; on failure no plaintext leaves this function.
  // Decryption errors: "Ciphertext too short (must include 16-byte tag)",
  // "Ascon-AEAD128 authentication failed".
  [[nodiscard]] static Result<std::vector<std::uint8_t>> decrypt(
      std::span<const std::uint8_t, kAsconKeyLen> key,
      std::span<const std::uint8_t, kAsconNonceLen> nonce, std::span<const std::uint8_t> ciphertext,
      std::span<const std::uint8_t> associated_data);
};

}  // namespace vur_rovu::crypto
