/*
 * Hashes session ids with a keyed SipHash-style function for SessionIdHash. Its 128-bit key is
 * drawn from the OS random source once per process, so hash values stay fixed within a run but
 * differ between runs.
 */
#include "vur_rovu/desktop/app_state.hpp"

#include "vur_rovu/desktop/fatal.hpp"
#include "vur_rovu/random.h"

namespace vur_rovu::desktop {
namespace {

// Rotates left by b bits; every call here uses b between 13 and 32.
constexpr std::uint64_t rotl(std::uint64_t x, int b) noexcept { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  // One mixing round over the four state words; siphash13 runs it once per 8-byte block and three
  // more times to finish.
  void round() noexcept {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
};

// Reads 8 bytes as little-endian on any host: bytes 01 02 followed by six zero bytes give 0x0201.
std::uint64_t load_le64(const unsigned char* p) noexcept {
  std::uint64_t x = 0;
  for (int i = 7; i >= 0; --i) x = (x << 8) | p[i];
  return x;
}

}  // namespace

std::uint64_t siphash13(const std::array<std::uint64_t, 2>& key, std::string_view data) noexcept {
  SipState s{key[0] ^ 0x736f6d6570736575ULL, key[1] ^ 0x646f72616e646f6dULL,
             key[0] ^ 0x6c7967656e657261ULL, key[1] ^ 0x7465646279746573ULL};
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  // Rounds the size down to a multiple of 8: for 13 bytes, one full block and a 5-byte tail.
  const std::size_t full = data.size() & ~std::size_t{7};
  for (std::size_t at = 0; at < full; at += 8) {
    const std::uint64_t m = load_le64(p + at);
    s.v3 ^= m;
    s.round();
    s.v0 ^= m;
  }
  // The last word carries the length modulo 256 in its top byte and the 0 to 7 tail bytes below
  // it.
  std::uint64_t last = static_cast<std::uint64_t>(data.size() & 0xff) << 56;
  for (std::size_t i = 0; i < data.size() - full; ++i) {
    last |= static_cast<std::uint64_t>(p[full + i]) << (8 * i);
  }
  s.v3 ^= last;
  s.round();
  s.v0 ^= last;
  s.v2 ^= 0xff;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

const std::array<std::uint64_t, 2>& session_hash_key() noexcept {
  // Initialised once, thread-safely, on first use; a failed random read ends the process through
  // fatal.
  static const std::array<std::uint64_t, 2> key = [] {
    std::array<std::uint8_t, 16> bytes{};
    crypto::OsRandomSource source;
    // Like every other failed read of the random source: the process cannot go on safely.
    if (auto drawn = source.fill(bytes); !drawn) fatal("getrandom failed", drawn.error());
    std::array<std::uint64_t, 2> out{load_le64(bytes.data()), load_le64(bytes.data() + 8)};
    return out;
  }();
  return key;
}

std::size_t SessionIdHash::operator()(std::string_view id) const noexcept {
  return static_cast<std::size_t>(siphash13(session_hash_key(), id));
}

}  // namespace vur_rovu::desktop
