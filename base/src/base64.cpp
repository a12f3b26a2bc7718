/*
 * Encodes bytes to padded standard Base64 three at a time, and decodes it back through a 256-entry
 * reverse table built at compile time from the same alphabet, so both directions agree on every
 * symbol's value. Decoding first checks the whole text: symbols, then length, then padding, then
 * the last symbol's unused bits. Only after all checks pass does it convert, so a refused text
 * never yields partial output. Errors carry the offset and byte that failed, and text() turns them
 * into the messages the commands return.
 */
#include "vur_rovu/base/base64.hpp"

#include <array>

namespace vur_rovu::base {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Marks bytes that have no alphabet index; 0xFF cannot clash with a real index, since those run
// from 0 to 63.
constexpr std::uint8_t kNotInAlphabet = 0xFF;
constexpr char kPad = '=';

// Every byte starts as not-in-alphabet, then each of the 64 symbols gets its index, e.g. 'A' maps
// to 0 and '/' to 63; bytes from 128 up never get an index.
constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  for (auto& v : table) v = kNotInAlphabet;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}
constexpr std::array<std::uint8_t, 256> kDecode = make_decode_table();

}  // namespace

// kInvalidPadding leaves the switch and takes the padding text below, as does any value outside
// the enum.
std::string Base64Error::text() const {
  switch (kind) {
    case Kind::kInvalidSymbol:
      return "Invalid symbol " + std::to_string(symbol) + ", offset " + std::to_string(offset) +
             ".";
    case Kind::kInvalidLength:
      return "Invalid input length: " + std::to_string(length);
    case Kind::kInvalidLastSymbol:
      return "Invalid last symbol " + std::to_string(symbol) + ", offset " +
             std::to_string(offset) + ".";
    case Kind::kInvalidPadding:
      break;
  }
  return "Invalid padding";
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  // One group of four characters per started group of three bytes: 4 bytes make 2 groups, so 8
  // characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Packs three bytes into 24 bits and cuts them into four 6-bit indices, highest first.
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) |
                            std::uint32_t{bytes[i + 2]};
    out.push_back(kAlphabet[(v >> 18) & 0x3FU]);
    out.push_back(kAlphabet[(v >> 12) & 0x3FU]);
    out.push_back(kAlphabet[(v >> 6) & 0x3FU]);
    out.push_back(kAlphabet[v & 0x3FU]);
  }
  const std::size_t rest = bytes.size() - i;
  // One byte left: "f" (0x66) gives v = 0x660000, indices 25 and 32, so "Zg" plus two pads; the
  // low 4 bits of the second symbol are always zero here.
  if (rest == 1) {
    const std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    out.push_back(kAlphabet[(v >> 18) & 0x3FU]);
    out.push_back(kAlphabet[(v >> 12) & 0x3FU]);
    out.append(2, kPad);
  } else if (rest == 2) {
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
    out.push_back(kAlphabet[(v >> 18) & 0x3FU]);
    out.push_back(kAlphabet[(v >> 12) & 0x3FU]);
    out.push_back(kAlphabet[(v >> 6) & 0x3FU]);
    out.push_back(kPad);
  }
  return out;
}

tl::expected<std::vector<std::uint8_t>, Base64Error> base64_decode(std::string_view text,
                                                                   UnusedBits unused_bits) {
  using Kind = Base64Error::Kind;
  const std::size_t n = text.size();
  std::size_t pad = 0;
  while (pad < n && text[n - 1 - pad] == kPad) ++pad;
  const std::size_t symbols = n - pad;

  for (std::size_t i = 0; i < symbols; ++i) {
    const auto byte = static_cast<std::uint8_t>(text[i]);
    if (kDecode[byte] == kNotInAlphabet) {
      return tl::unexpected(Base64Error{Kind::kInvalidSymbol, i, byte, 0});
    }
  }
  // A group of one symbol carries only 6 bits, less than a byte, so it is impossible; two or three
  // symbols need two or one pad. "Zm9vY===" stops here with length 5 before its padding is looked
  // at.
  const std::size_t tail = symbols % 4;
  if (tail == 1) return tl::unexpected(Base64Error{Kind::kInvalidLength, 0, 0, symbols});
  const std::size_t expected_pad = tail == 0 ? 0 : 4 - tail;
  if (pad != expected_pad) return tl::unexpected(Base64Error{Kind::kInvalidPadding, 0, 0, 0});

  if (tail != 0 && unused_bits == UnusedBits::kRefused) {
    // The bits of the last symbol that no output byte takes must be zero, so that every byte
    // string has exactly one encoding.
    const std::size_t last = symbols - 1;
    const auto byte = static_cast<std::uint8_t>(text[last]);
    // Two symbols give 12 bits for one byte, leaving the low 4 of the second unused; three give 18
    // bits for two bytes, leaving 2. For "Zh==", 'h' is 33, and 33 & 0x0F = 1, so it is refused.
    const std::uint8_t unused_mask = tail == 2 ? 0x0FU : 0x03U;
    if ((kDecode[byte] & unused_mask) != 0) {
      return tl::unexpected(Base64Error{Kind::kInvalidLastSymbol, last, byte, 0});
    }
  }

  std::vector<std::uint8_t> out;
  // An upper bound on the output: for 6 symbols it reserves 5 bytes, while 4 are produced.
  out.reserve(symbols / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < symbols; ++i) {
    // Each symbol adds 6 bits; once 8 are pending, the top byte is emitted and the rest stay in
    // the low bits. Bits shifted out of the 32-bit accumulator are never read again, and with
    // kIgnored the unused bits left at the end are never emitted.
    acc = (acc << 6) | kDecode[static_cast<std::uint8_t>(text[i])];
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFFU));
    }
  }
  return out;
}

tl::expected<std::vector<std::uint8_t>, std::string> base64_decode_text(std::string_view text) {
  auto decoded = base64_decode(text);
  // Always the canonical mode; a caller that needs kIgnored uses base64_decode itself.
  if (!decoded) return tl::unexpected(decoded.error().text());
  return std::move(*decoded);
}

}  // namespace vur_rovu::base
