// Helpers for the protocol tests: hex text and the shared known-answer files.
#pragma once

#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "vur_rovu/random.h"

namespace vur_rovu::crypto::test {

using Bytes = std::vector<std::uint8_t>;

// Throws std::invalid_argument on an odd length or on any non-hex character, including a leading
// "0x". Upper and lower case digits both decode, and an empty string gives an empty vector.
inline Bytes from_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) throw std::invalid_argument("odd hex length");
  auto nibble = [](char c) -> std::uint8_t {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    throw std::invalid_argument("bad hex digit");
  };
  Bytes out(hex.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    // The even character gives the high nibble and the next one the low nibble, so "a5" becomes
    // 0xa5 = 165.
    out[i] = static_cast<std::uint8_t>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
  }
  return out;
}

// Always emits lowercase, two characters per byte, so from_hex(to_hex(b)) gives back b.
inline std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

inline nlohmann::json load_testdata_json(const std::string& relative) {
  // The folder comes from the VUR_ROVU_TESTDATA_DIR macro, which must be defined when this header
  // is compiled.
  const std::string path = std::string(VUR_ROVU_TESTDATA_DIR) + "/" + relative;
  std::ifstream in(path);
  // A missing file throws with its full path; malformed JSON throws from nlohmann::json::parse.
  if (!in) throw std::runtime_error("cannot read test vectors " + path);
  return nlohmann::json::parse(in);
}

template <std::size_t N>
std::span<const std::uint8_t, N> fixed(const Bytes& bytes) {
  // Only an exact length passes. The span borrows the vector's storage, so the vector must outlive
  // it.
  if (bytes.size() != N) throw std::invalid_argument("wrong length");
  return std::span<const std::uint8_t, N>(bytes.data(), N);
}

// An endless, seeded stream of bytes: two sources with the same seed hand out the same bytes,
// so two sessions driven by them stay byte-identical.
class SeededRandomSource final : public RandomSource {
 public:
  explicit SeededRandomSource(std::uint64_t seed) : engine_(seed) {}
  tl::expected<void, std::string> fill(std::span<std::uint8_t> out) override {
    // Keeps the top 8 bits of each 64-bit draw, one engine step per output byte.
    for (auto& b : out) b = static_cast<std::uint8_t>(engine_() >> 56);
    return {};
  }

 private:
  std::mt19937_64 engine_;
};

}  // namespace vur_rovu::crypto::test
