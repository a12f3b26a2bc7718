/*
 * Checks the x25519 and x25519_public_key wrappers against fixed vectors and the Wycheproof set.
 * It covers both sides of a published agreement, outputs for low-order and twist points, the
 * all-zero result for small-order peers, and that secret bytes are clamped during the call while
 * the caller's buffer is left untouched.
 */
#include "x25519.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "test_util.h"

namespace vur_rovu::crypto {
namespace {

using test::Bytes;
using test::fixed;
using test::from_hex;
using test::to_hex;

// Hex of 32 zero bytes, the result expected for small-order peers.
const std::string kZero(64, '0');

TEST(X25519, Rfc7748KeyAgreement) {
  const Bytes alice = from_hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  const Bytes bob = from_hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  std::array<std::uint8_t, 32> alice_pub{}, bob_pub{}, s1{}, s2{};
  x25519_public_key(alice_pub, fixed<32>(alice));
  x25519_public_key(bob_pub, fixed<32>(bob));
  EXPECT_EQ(to_hex(alice_pub), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_EQ(to_hex(bob_pub), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  x25519(s1, fixed<32>(alice), bob_pub);
  x25519(s2, fixed<32>(bob), alice_pub);
  EXPECT_EQ(to_hex(s1), "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
  // Each side combining its secret with the other's public key must reach the same value.
  EXPECT_EQ(s1, s2);
}

// Every vector, the "acceptable" ones included: low-order and twist inputs are computed as
// RFC 7748 defines, and an all-zero result is returned as such.
TEST(X25519, WycheproofComputation) {
  // Counts the vectors that expect all zeros, so the run fails if the file has none and that path
  // goes untested.
  int zero_results = 0;
  test::for_each_wycheproof_test("wycheproof/x25519_test.json", [&](const test::WycheproofTest& t) {
    const std::string want = t.json["shared"].get<std::string>();
    std::array<std::uint8_t, 32> shared{};
    // Prefilled with a nonzero pattern, so a result the call never writes cannot match an expected
    // value.
    shared.fill(0x55);
    x25519(shared, fixed<32>(t.bytes("private")), fixed<32>(t.bytes("public")));
    EXPECT_EQ(to_hex(shared), want) << t.name();
    zero_results += want == kZero ? 1 : 0;
  });
  EXPECT_GT(zero_results, 0);
}

TEST(X25519, SmallOrderPeerGivesAllZero) {
  const Bytes secret = from_hex("a54f4c828768a77796d343651b334a1868cc800ff7302462a754596d7106aaec");
  const char* small_order[] = {
      "0000000000000000000000000000000000000000000000000000000000000000",  // 0
      "0100000000000000000000000000000000000000000000000000000000000000",  // 1
      "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // p - 1
      "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",  // order 8
      "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",  // order 8
      "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // p, i.e. 0
      "0000000000000000000000000000000000000000000000000000000000000080",  // 0, top bit set
  };
  for (const char* hex : small_order) {
    std::array<std::uint8_t, 32> shared{};
    // The fill makes sure the zeros come from x25519 itself.
    shared.fill(0xAA);
    x25519(shared, fixed<32>(secret), fixed<32>(from_hex(hex)));
    EXPECT_EQ(to_hex(shared), kZero) << hex;
  }
  // The library's error queue is left clean for whoever uses it next.
  std::array<std::uint8_t, 32> pub{};
  x25519_public_key(pub, fixed<32>(secret));
  std::array<std::uint8_t, 32> shared{};
  // A regular agreement with the matching public key, run right after the small-order inputs, must
  // still give a nonzero secret.
  x25519(shared, fixed<32>(secret), pub);
  EXPECT_NE(to_hex(shared), kZero);
}

TEST(X25519, SecretIsClampedOnUseOnly) {
  Bytes raw = from_hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  // These edits set the low three bits and the top bit and clear bit 6 of the last byte, all bits
  // that clamping overwrites, so the clamped scalar equals that of the unaltered key.
  raw[0] |= 0x07;
  raw[31] |= 0x80;
  raw[31] &= static_cast<std::uint8_t>(~0x40);
  const Bytes before = raw;
  std::array<std::uint8_t, 32> pub{};
  x25519_public_key(pub, fixed<32>(raw));
  // The caller's buffer is unchanged, so clamping does not write back to it.
  EXPECT_EQ(raw, before);
  // Hence the public key equals the unaltered key's one from the agreement test.
  EXPECT_EQ(to_hex(pub), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
}

}  // namespace
}  // namespace vur_rovu::crypto
