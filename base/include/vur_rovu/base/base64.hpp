#pragma once

// Base64 (RFC 4648, standard alphabet) for every part of the application: the IPC gate, the
// plug-ins, the commands and the build tools.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace vur_rovu::base {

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

// What the decoder does with the low bits of a last symbol that no output byte takes.
enum class UnusedBits {
  kRefused,  // they must be zero (kInvalidLastSymbol), so every byte string has one text
  kIgnored,  // dropped; the rest of the form is still checked
};

// Accepts exact padding and nothing outside the alphabet; by default also only zero unused low
// bits in the last symbol (the canonical form). The empty text is zero bytes. The checks run in
// this order: symbols from left to right, length, padding, last symbol.
[[nodiscard]] tl::expected<std::vector<std::uint8_t>, Base64Error> base64_decode(
    std::string_view text, UnusedBits unused_bits = UnusedBits::kRefused);

// The same, with the error as its text (what the commands answer).
[[nodiscard]] tl::expected<std::vector<std::uint8_t>, std::string> base64_decode_text(
    std::string_view text);

}  // namespace vur_rovu::base
