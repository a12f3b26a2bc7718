/*
 * Computes SipHash with a 128-bit output and reduces a key's hash to one candidate slot by
 * hash-and-displace. key_hashes splits the hash into three 32-bit words; candidate_index uses one
 * word to pick a displacement pair and the other two, with that pair, to place the key. The table
 * generator must apply this same rule, so any change here moves every key.
 */
#include "vur_rovu/context/perfect_hash.hpp"

#include <bit>
#include <cstring>

namespace vur_rovu::context {
namespace {

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  // One SipRound of add, rotate and xor over the four state words; C of them run per message block
  // and D per finalisation step.
  void round() noexcept {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
};

// Little-endian whatever the host order: the bytes 01 02 ... 08 load as 0x0807060504030201.
std::uint64_t load_le64(const std::uint8_t* p) noexcept {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

template <int C, int D>
Hash128 siphash128(std::uint64_t k0, std::uint64_t k1,
                   std::span<const std::uint8_t> data) noexcept {
  // The keys are mixed into SipHash's fixed initialisation constants.
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  s.v1 ^= 0xee;  // the 128-bit variant
  // Only the full 8-byte blocks are taken here; a 13-byte key gives whole = 8 and five tail bytes.
  const std::size_t whole = data.size() - data.size() % 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    const std::uint64_t m = load_le64(data.data() + i);
    s.v3 ^= m;
    for (int r = 0; r < C; ++r) s.round();
    s.v0 ^= m;
  }
  // The final block holds the input length mod 256 in its top byte and the 0 to 7 tail bytes
  // little-endian below it.
  std::uint64_t last = static_cast<std::uint64_t>(data.size() & 0xff) << 56;
  for (std::size_t i = whole; i < data.size(); ++i) {
    last |= static_cast<std::uint64_t>(data[i]) << (8 * (i - whole));
  }
  s.v3 ^= last;
  for (int r = 0; r < C; ++r) s.round();
  s.v0 ^= last;

  // Two finalisation passes, separated by the 0xdd tweak, yield the two output words.
  s.v2 ^= 0xee;
  for (int r = 0; r < D; ++r) s.round();
  Hash128 out;
  out.h1 = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  s.v1 ^= 0xdd;
  for (int r = 0; r < D; ++r) s.round();
  out.h2 = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  return out;
}

// The template body lives only in this file, so other files can link just these two
// instantiations.
template Hash128 siphash128<1, 3>(std::uint64_t, std::uint64_t,
                                  std::span<const std::uint8_t>) noexcept;
template Hash128 siphash128<2, 4>(std::uint64_t, std::uint64_t,
                                  std::span<const std::uint8_t>) noexcept;

Hash128 siphash13_128(std::uint64_t k0, std::uint64_t k1,
                      std::span<const std::uint8_t> data) noexcept {
  return siphash128<1, 3>(k0, k1, data);
}

Hash128 siphash24_128(std::uint64_t k0, std::uint64_t k1,
                      std::span<const std::uint8_t> data) noexcept {
  return siphash128<2, 4>(k0, k1, data);
}

KeyHashes key_hashes(std::uint64_t hash_key, std::string_view key) noexcept {
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size());
  // hash_key is passed as the second SipHash key, and the first key is zero.
  const Hash128 h = siphash13_128(0, hash_key, bytes);
  // g is the high 32 bits of h1, f1 the low 32 bits of h1, and f2 the low 32 bits of h2; the high
  // half of h2 is unused.
  return KeyHashes{static_cast<std::uint32_t>(h.h1 >> 32), static_cast<std::uint32_t>(h.h1),
                   static_cast<std::uint32_t>(h.h2)};
}

std::uint32_t candidate_index(std::uint64_t hash_key, std::span<const Displacement> displacements,
                              std::uint32_t entries, std::string_view key) noexcept {
  const KeyHashes h = key_hashes(hash_key, key);
  // With 4 displacement pairs and g = 10, pair 10 % 4 = 2 is used.
  const Displacement& d = displacements[h.g % displacements.size()];
  return displaced_index(h, d, entries);
}

}  // namespace vur_rovu::context
