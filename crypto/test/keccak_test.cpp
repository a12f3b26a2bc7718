/*
 * Tests the Keccak code. Fixed digests are checked for empty and "abc" inputs. A seeded random
 * loop compares the incremental Sponge from Shake128 or Shake256, absorbed and squeezed in uneven
 * pieces, and the one-shot sha3_256 and sha3_512, against OpenSSL's EVP digests over the same
 * input.
 */
#include "keccak.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

#include "test_util.h"

namespace vur_rovu::crypto::keccak {
namespace {

using test::from_hex;
using test::to_hex;

// The string's characters as bytes, without a terminator.
std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

TEST(Keccak, KnownDigests) {
  std::array<std::uint8_t, 32> d256{};
  sha3_256(d256, {});
  EXPECT_EQ(to_hex(d256), "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a");
  sha3_256(d256, bytes_of("abc"));
  EXPECT_EQ(to_hex(d256), "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532");
  std::array<std::uint8_t, 64> d512{};
  sha3_512(d512, bytes_of("abc"));
  EXPECT_EQ(to_hex(d512),
            "b751850b1a57168a5693cd924b6b096e08f621827444f70d884f5d0240d2712e10e116e9192af3c91a7ec5"
            "7647e3934057340b4cf408d5a56592f8274eec53f0");
  std::vector<std::uint8_t> x(32);
  shake128(x, {});
  EXPECT_EQ(to_hex(x), "7f9c2ba4e88f827d616045507605853ed73b8093f6efbc88eb1a6eacfa66ef26");
  // SHAKE256 is squeezed to 64 bytes here, twice the SHAKE128 output above.
  x.resize(64);
  shake256(x, {});
  EXPECT_EQ(to_hex(x),
            "46b9dd2b0ba88d13233b3feb743eeb243fcd52ea62b81b82b50c27646ed5762fd75dc4ddd8c0f200cb050"
            "19d67b592f6fc821c49479ab48640292eacb3b7c4be");
}

// With xof set, EVP_DigestFinalXOF writes exactly out_len bytes. Otherwise EVP_DigestFinal_ex
// writes the digest's fixed size, so out_len must equal it (32 or 64 here).
std::vector<std::uint8_t> openssl_digest(const EVP_MD* md, std::span<const std::uint8_t> in,
                                         std::size_t out_len, bool xof) {
  std::vector<std::uint8_t> out(out_len);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, md, nullptr);
  EVP_DigestUpdate(ctx, in.data(), in.size());
  if (xof) {
    EVP_DigestFinalXOF(ctx, out.data(), out.size());
  } else {
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx, out.data(), &n);
  }
  EVP_MD_CTX_free(ctx);
  return out;
}

// Random lengths across the rate boundaries, absorbed and squeezed in random pieces, against
// OpenSSL's one-shot digests.
TEST(Keccak, IncrementalSpongeMatchesOpenSsl) {
  // A fixed seed keeps the lengths and piece sizes the same on every run.
  std::mt19937 rng(1234);
  for (int iter = 0; iter < 400; ++iter) {
    // Input lengths 0 to 699 cross the 168-byte and 136-byte rates of SHAKE128 and SHAKE256
    // several times.
    const std::size_t in_len = rng() % 700;
    std::vector<std::uint8_t> in(in_len);
    for (auto& b : in) b = static_cast<std::uint8_t>(rng());
    const std::size_t out_len = 1 + rng() % 600;
    // Even iterations use SHAKE128 and odd ones SHAKE256.
    const bool use128 = (iter % 2) == 0;

    Sponge sponge = use128 ? static_cast<Sponge>(Shake128()) : static_cast<Sponge>(Shake256());
    for (std::size_t pos = 0; pos < in_len;) {
      // rng() % 200 can be 0, so empty absorbs are also exercised; min keeps the last piece inside
      // the input.
      const std::size_t n = std::min<std::size_t>(in_len - pos, rng() % 200);
      sponge.absorb(std::span(in).subspan(pos, n));
      pos += n;
    }
    std::vector<std::uint8_t> ours(out_len);
    for (std::size_t pos = 0; pos < out_len;) {
      // Squeeze pieces are at least 1 byte, so this loop always advances.
      const std::size_t n = std::min<std::size_t>(out_len - pos, 1 + rng() % 300);
      sponge.squeeze(std::span(ours).subspan(pos, n));
      pos += n;
    }
    const auto theirs = openssl_digest(use128 ? EVP_shake128() : EVP_shake256(), in, out_len, true);
    // Comparing hex strings prints a readable difference on failure.
    ASSERT_EQ(to_hex(ours), to_hex(theirs)) << "iteration " << iter << " in " << in_len;

    std::array<std::uint8_t, 32> d256{};
    sha3_256(d256, in);
    // The one-shot SHA3 functions are checked on the same random input in each iteration.
    ASSERT_EQ(to_hex(d256), to_hex(openssl_digest(EVP_sha3_256(), in, 32, false))) << iter;
    std::array<std::uint8_t, 64> d512{};
    sha3_512(d512, in);
    ASSERT_EQ(to_hex(d512), to_hex(openssl_digest(EVP_sha3_512(), in, 64, false))) << iter;
  }
}

}  // namespace
}  // namespace vur_rovu::crypto::keccak
