#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace vur_rovu::desktop {

// Why a text is not canonical standard Base64 (RFC 4648 alphabet, "=" padding required).
struct Base64Error {
  enum class Kind { kInvalidSymbol, kInvalidLength, kInvalidLastSymbol, kInvalidPadding };
  Kind kind = Kind::kInvalidPadding;
  std::size_t offset = 0;   // kInvalidSymbol, kInvalidLastSymbol
  std::uint8_t symbol = 0;  // kInvalidSymbol, kInvalidLastSymbol
  std::size_t length = 0;   // kInvalidLength: the number of symbols before the padding

  // "Invalid symbol {}, offset {}.", "Invalid input length: {}",
  // "Invalid last symbol {}, offset {}." or "Invalid padding".
  [[nodiscard]] std::string text() const;
  friend bool operator==(const Base64Error&, const Base64Error&) = default;
};

// Standard alphabet, always padded to a multiple of four characters.
[[nodiscard]] std::string base64_encode(std::span<const std::uint8_t> bytes);
[[nodiscard]] inline std::string base64_encode(std::string_view bytes) {
  return base64_encode(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Accepts only the canonical form: exact padding, nothing outside the alphabet, unused low bits
// of the last symbol zero. The empty text is zero bytes. The checks run in this order: symbols
// from left to right, length, padding, last symbol.
[[nodiscard]] tl::expected<std::vector<std::uint8_t>, Base64Error> base64_decode(
    std::string_view text);

// The same, with the error as its text (what the commands answer).
[[nodiscard]] tl::expected<std::vector<std::uint8_t>, std::string> base64_decode_text(
    std::string_view text);

}  // namespace vur_rovu::desktop
