#include "vur_rovu/ascon.h"

#include <bit>
#include <cstring>

#include "ct.h"
#include "vur_rovu/random.h"
#include "vur_rovu/secret.h"

namespace vur_rovu::crypto {
namespace {

static_assert(std::endian::native == std::endian::little,
              "lanes are loaded with memcpy, which assumes a little-endian host");

constexpr std::uint64_t kIv = 0x00001000808C0001ULL;
constexpr std::size_t kRate = 16;
constexpr std::uint64_t kDomainSeparation = 0x8000000000000000ULL;

[[gnu::always_inline]] inline std::uint64_t load64(const std::uint8_t* p) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

[[gnu::always_inline]] inline void store64(std::uint8_t* p, std::uint64_t v) noexcept {
  std::memcpy(p, &v, 8);
}

// First n (< 8) bytes as the low bytes of a lane.
[[gnu::always_inline]] inline std::uint64_t load_partial(const std::uint8_t* p,
                                                         std::size_t n) noexcept {
  std::uint64_t v = 0;
  if (n != 0) std::memcpy(&v, p, n);  // p may be null for empty input
  return v;
}

[[gnu::always_inline]] inline void store_partial(std::uint8_t* p, std::uint64_t v,
                                                 std::size_t n) noexcept {
  if (n != 0) std::memcpy(p, &v, n);
}

// The padding byte 0x01 at byte position n of a lane.
[[gnu::always_inline]] inline std::uint64_t pad(std::size_t n) noexcept {
  return 0x01ULL << (8 * n);
}

// Low n bytes set.
[[gnu::always_inline]] inline std::uint64_t byte_mask(std::size_t n) noexcept {
  return n == 0 ? 0 : (~0ULL >> (64 - 8 * n));
}

// std::rotr is not marked always_inline: where the command line enables ISA extensions the
// target_clones bodies below do not have (AVX-512, say), GCC refuses to inline it into them and
// every rotation becomes a call.
template <int N>
[[gnu::always_inline]] inline std::uint64_t rotr(std::uint64_t x) noexcept {
  static_assert(N > 0 && N < 64);
  return (x >> N) | (x << (64 - N));
}

struct State {
  std::uint64_t x0, x1, x2, x3, x4;

  // One round without its final complement of x2: the complement passes through x2's linear
  // layer (an odd number of terms) and is folded, with the next round's constant, into one
  // xor with `next` = ~(next constant), or ~0 after a permutation's last round. The constant
  // thereby joins the rotations' xor tree instead of lengthening the next round's path. The
  // value barriers on x2 keep the optimiser from turning the and-nots into or + not pairs.
  [[gnu::always_inline]] inline void round(std::uint64_t next) noexcept {
    x0 ^= x4;
    x4 ^= x3;
    x2 ^= x1;
    const std::uint64_t t0 = ~x0 & x1;
    const std::uint64_t t1 = ~x1 & x2;
    const std::uint64_t t2 = ~x2 & x3;
    const std::uint64_t t3 = ~x3 & x4;
    const std::uint64_t t4 = ~x4 & x0;
    x0 ^= t1;
    x1 ^= t2;
    x2 ^= t3;
    x3 ^= t4;
    x4 ^= t0;
    x1 ^= x0;
    x0 ^= x4;
    x3 ^= x2;
    x0 ^= rotr<19>(x0) ^ rotr<28>(x0);
    x1 ^= rotr<61>(x1) ^ rotr<39>(x1);
    x2 = ct::value_barrier(x2 ^ next) ^ (rotr<1>(x2) ^ rotr<6>(x2));
    x3 ^= rotr<10>(x3) ^ rotr<17>(x3);
    x4 ^= rotr<7>(x4) ^ rotr<41>(x4);
  }

  // Round constants: 0xf0, 0xe1, ... for 12 rounds; the 8-round form starts at 0xb4.
  [[gnu::always_inline]] inline void p12() noexcept {
    x2 = ct::value_barrier(x2 ^ 0xf0);
    round(~0xe1ULL);
    round(~0xd2ULL);
    round(~0xc3ULL);
    round(~0xb4ULL);
    rounds_after_b4();
  }

  [[gnu::always_inline]] inline void p8() noexcept {
    x2 = ct::value_barrier(x2 ^ 0xb4);
    rounds_after_b4();
  }

  // The last seven rounds of both forms, entered with 0xb4 already added.
  [[gnu::always_inline]] inline void rounds_after_b4() noexcept {
    round(~0xa5ULL);
    round(~0x96ULL);
    round(~0x87ULL);
    round(~0x78ULL);
    round(~0x69ULL);
    round(~0x5aULL);
    round(~0x4bULL);
    round(~0ULL);
  }
};

struct Key {
  std::uint64_t k0, k1;
};

[[gnu::always_inline]] inline void initialise(State& s, const Key& k,
                                              std::span<const std::uint8_t, kAsconNonceLen> nonce,
                                              std::span<const std::uint8_t> ad) noexcept {
  s.x0 = kIv;
  s.x1 = k.k0;
  s.x2 = k.k1;
  s.x3 = load64(nonce.data());
  s.x4 = load64(nonce.data() + 8);
  s.p12();
  s.x3 ^= k.k0;
  s.x4 ^= k.k1;

  if (!ad.empty()) {
    const std::uint8_t* p = ad.data();
    std::size_t len = ad.size();
    for (; len >= kRate; len -= kRate, p += kRate) {
      s.x0 ^= load64(p);
      s.x1 ^= load64(p + 8);
      s.p8();
    }
    if (len >= 8) {
      s.x0 ^= load64(p);
      s.x1 ^= load_partial(p + 8, len - 8) ^ pad(len - 8);
    } else {
      s.x0 ^= load_partial(p, len) ^ pad(len);
    }
    s.p8();
  }
  s.x4 ^= kDomainSeparation;
}

[[gnu::always_inline]] inline void finalise(State& s, const Key& k, std::uint8_t* tag) noexcept {
  s.x2 ^= k.k0;
  s.x3 ^= k.k1;
  s.p12();
  store64(tag, s.x3 ^ k.k0);
  store64(tag + 8, s.x4 ^ k.k1);
}

// The final permutation, then the bitwise difference between the tag it gives and `tag`,
// folded into one word without a branch.
[[gnu::always_inline]] inline std::uint64_t tag_difference(State& s, const Key& k,
                                                           const std::uint8_t* tag) noexcept {
  s.x2 ^= k.k0;
  s.x3 ^= k.k1;
  s.p12();
  return (s.x3 ^ k.k0 ^ load64(tag)) | (s.x4 ^ k.k1 ^ load64(tag + 8));
}

[[gnu::always_inline]] inline Key load_key(
    std::span<const std::uint8_t, kAsconKeyLen> key) noexcept {
  return {load64(key.data()), load64(key.data() + 8)};
}

// Encrypts `len` bytes from `in` to `out` (which may be the same buffer).
[[gnu::always_inline]] inline void encrypt_body(State& state, const std::uint8_t* in,
                                                std::uint8_t* out, std::size_t len) noexcept {
  State s = state;  // a local copy stays in registers across the byte stores
  for (; len >= kRate; len -= kRate, in += kRate, out += kRate) {
    s.x0 ^= load64(in);
    s.x1 ^= load64(in + 8);
    store64(out, s.x0);
    store64(out + 8, s.x1);
    s.p8();
  }
  if (len >= 8) {
    s.x0 ^= load64(in);
    s.x1 ^= load_partial(in + 8, len - 8);
    store64(out, s.x0);
    store_partial(out + 8, s.x1, len - 8);
    s.x1 ^= pad(len - 8);
  } else {
    s.x0 ^= load_partial(in, len);
    store_partial(out, s.x0, len);
    s.x0 ^= pad(len);
  }
  state = s;
}

// Decrypts `len` bytes from `in` to `out` (which may be the same buffer).
[[gnu::always_inline]] inline void decrypt_body(State& state, const std::uint8_t* in,
                                                std::uint8_t* out, std::size_t len) noexcept {
  State s = state;  // as in encrypt_body
  for (; len >= kRate; len -= kRate, in += kRate, out += kRate) {
    const std::uint64_t c0 = load64(in);
    const std::uint64_t c1 = load64(in + 8);
    store64(out, s.x0 ^ c0);
    store64(out + 8, s.x1 ^ c1);
    s.x0 = c0;
    s.x1 = c1;
    s.p8();
  }
  // The final partial block: plaintext = c ^ rate, then the rate's first bytes become c.
  if (len >= 8) {
    const std::uint64_t c0 = load64(in);
    const std::uint64_t c1 = load_partial(in + 8, len - 8);
    const std::uint64_t m1 = (s.x1 ^ c1) & byte_mask(len - 8);
    store64(out, s.x0 ^ c0);
    store_partial(out + 8, m1, len - 8);
    s.x0 = c0;
    s.x1 ^= m1 ^ pad(len - 8);
  } else {
    const std::uint64_t c0 = load_partial(in, len);
    const std::uint64_t m0 = (s.x0 ^ c0) & byte_mask(len);
    store_partial(out, m0, len);
    s.x0 ^= m0 ^ pad(len);
  }
  state = s;
}

// The two whole passes, built twice: for the x86-64 baseline and for processors with BMI
// (and-not, non-destructive rotates), picked once at load time.
[[gnu::target_clones("arch=x86-64-v3", "default")]] void seal(
    std::uint8_t* out, std::span<const std::uint8_t, kAsconKeyLen> key,
    std::span<const std::uint8_t, kAsconNonceLen> nonce, std::span<const std::uint8_t> plaintext,
    std::span<const std::uint8_t> associated_data) noexcept {
  Key k = load_key(key);
  State s{};
  initialise(s, k, nonce, associated_data);
  encrypt_body(s, plaintext.data(), out, plaintext.size());
  finalise(s, k, out + plaintext.size());
  secure_wipe_object(s);
  secure_wipe_object(k);
}

// Decrypts `len` bytes from `in` to `out` and compares the tag computed on the way with
// `tag`, in registers. Returns 0 only when they match; any other value means a forgery.
[[gnu::target_clones("arch=x86-64-v3", "default")]] std::uint64_t unseal(
    std::uint8_t* out, const std::uint8_t* in, std::size_t len, const std::uint8_t* tag,
    std::span<const std::uint8_t, kAsconKeyLen> key,
    std::span<const std::uint8_t, kAsconNonceLen> nonce,
    std::span<const std::uint8_t> associated_data) noexcept {
  Key k = load_key(key);
  State s{};
  initialise(s, k, nonce, associated_data);
  decrypt_body(s, in, out, len);
  const std::uint64_t diff = tag_difference(s, k, tag);
  secure_wipe_object(s);
  secure_wipe_object(k);
  return diff;
}

}  // namespace

Result<std::pair<std::vector<std::uint8_t>, AsconNonce>> AsconCipher::encrypt(
    std::span<const std::uint8_t, kAsconKeyLen> key, std::span<const std::uint8_t> plaintext,
    std::span<const std::uint8_t> associated_data) {
  AsconNonce nonce{};
  random_bytes(nonce);
  auto ciphertext = encrypt_with_nonce(key, nonce, plaintext, associated_data);
  return std::pair{std::move(ciphertext), nonce};
}

std::vector<std::uint8_t> AsconCipher::encrypt_with_nonce(
    std::span<const std::uint8_t, kAsconKeyLen> key,
    std::span<const std::uint8_t, kAsconNonceLen> nonce, std::span<const std::uint8_t> plaintext,
    std::span<const std::uint8_t> associated_data) {
  std::vector<std::uint8_t> out(plaintext.size() + kAsconTagLen);
  seal(out.data(), key, nonce, plaintext, associated_data);
  return out;
}

Result<std::vector<std::uint8_t>> AsconCipher::decrypt(
    std::span<const std::uint8_t, kAsconKeyLen> key,
    std::span<const std::uint8_t, kAsconNonceLen> nonce, std::span<const std::uint8_t> ciphertext,
    std::span<const std::uint8_t> associated_data) {
  if (ciphertext.size() < kAsconTagLen) {
    return tl::unexpected(Error::decryption("Ciphertext too short (must include 16-byte tag)"));
  }
  const std::size_t body_len = ciphertext.size() - kAsconTagLen;
  std::vector<std::uint8_t> buf(body_len);
  std::uint64_t diff = unseal(buf.data(), ciphertext.data(), body_len, ciphertext.data() + body_len,
                              key, nonce, associated_data);
  // Collapse to 0/1 without a branch on the secret difference.
  diff = ct::value_barrier(diff);
  bool authentic = ((diff | (0 - diff)) >> 63) == 0;
  ct::declassify(&authentic, sizeof(authentic));  // the verdict itself is public
  if (!authentic) {
    secure_wipe(buf);
    return tl::unexpected(Error::decryption("Ascon-AEAD128 authentication failed"));
  }
  return buf;
}

}  // namespace vur_rovu::crypto
