#pragma once

// The lookup rule shared by the table generator and the tables it emits: SipHash-1-3 with a
// 128-bit output, then hash-and-displace over a small array of displacement pairs.

#include <cstdint>
#include <span>
#include <string_view>

namespace vur_rovu::context {

struct Hash128 {
  std::uint64_t h1 = 0;  // first output word
  std::uint64_t h2 = 0;  // second output word
};

// SipHash-c-d with the 128-bit output; keys k0 and k1.
template <int CompressionRounds, int FinalRounds>
[[nodiscard]] Hash128 siphash128(std::uint64_t k0, std::uint64_t k1,
                                 std::span<const std::uint8_t> data) noexcept;

[[nodiscard]] Hash128 siphash13_128(std::uint64_t k0, std::uint64_t k1,
                                    std::span<const std::uint8_t> data) noexcept;
[[nodiscard]] Hash128 siphash24_128(std::uint64_t k0, std::uint64_t k1,
                                    std::span<const std::uint8_t> data) noexcept;

struct Displacement {
  std::uint32_t d1 = 0;
  std::uint32_t d2 = 0;
};

// The three 32-bit parts of a key's hash: g picks the displacement pair, f1 and f2 place
// the key with it.
struct KeyHashes {
  std::uint32_t g = 0;
  std::uint32_t f1 = 0;
  std::uint32_t f2 = 0;
};

[[nodiscard]] KeyHashes key_hashes(std::uint64_t hash_key, std::string_view key) noexcept;

// Entry index of a key hashed as `h` with displacement `d`, in a table of `entries` entries.
[[nodiscard]] constexpr std::uint32_t displaced_index(const KeyHashes& h, const Displacement& d,
                                                      std::uint32_t entries) noexcept {
  // Unsigned 32-bit arithmetic wraps, which is the rule.
  const std::uint32_t i = d.d2 + h.f1 * d.d1 + h.f2;
  return i % entries;
}

// The only entry `key` can be in; the caller compares that entry's key byte for byte.
// `displacements` and `entries` must not be empty.
[[nodiscard]] std::uint32_t candidate_index(std::uint64_t hash_key,
                                            std::span<const Displacement> displacements,
                                            std::uint32_t entries, std::string_view key) noexcept;

}  // namespace vur_rovu::context
