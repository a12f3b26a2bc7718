/*
 * Checks the secret-handling helpers: ct_equal compares both content and length, Secret<N> and
 * SecretBytes clear their source when moved from, and secure_wipe zeroes a buffer and accepts a
 * null pointer with length zero.
 */
#include "vur_rovu/secret.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace vur_rovu::crypto {
namespace {

TEST(CtEqual, ComparesContentAndLength) {
  const std::vector<std::uint8_t> a = {1, 2, 3, 4};
  std::vector<std::uint8_t> b = a;
  EXPECT_TRUE(ct_equal(a, b));
  // Each of the 32 single-bit flips is tried in turn, and every one must be caught, whichever byte
  // it is in.
  for (std::size_t i = 0; i < b.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      b = a;
      b[i] = static_cast<std::uint8_t>(b[i] ^ (1U << bit));
      EXPECT_FALSE(ct_equal(a, b)) << "byte " << i << " bit " << bit;
    }
  }
  // A prefix with matching bytes still differs because its length differs; two empty spans compare
  // equal.
  EXPECT_FALSE(ct_equal(a, std::span(a).first(3)));
  EXPECT_TRUE(ct_equal({}, {}));
}

TEST(Secret, MoveWipesTheSource) {
  std::array<std::uint8_t, 4> raw = {9, 8, 7, 6};
  Secret<4> s(raw);
  Secret<4> t(std::move(s));
  EXPECT_EQ(t[0], 9);
  // The moved-from object stays valid and reads as zeros.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(s[i], 0) << i;  // NOLINT(bugprone-use-after-move)
  // Move assignment must wipe its source just as move construction does, which the zeros read from
  // t check.
  Secret<4> u;
  u = std::move(t);
  EXPECT_EQ(u[3], 6);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(t[i], 0) << i;  // NOLINT(bugprone-use-after-move)
}

TEST(SecretBytes, MoveEmptiesTheSourceAndWipeZeroes) {
  const std::vector<std::uint8_t> raw = {1, 2, 3};
  SecretBytes a(raw);
  SecretBytes b(std::move(a));
  EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(b.size(), 3U);
  EXPECT_TRUE(b == SecretBytes(raw));
  b.wipe();
  // wipe zeroes the bytes in place but keeps the size, so the result equals three zero bytes
  // rather than an empty value.
  EXPECT_TRUE(b == SecretBytes(std::vector<std::uint8_t>(3, 0)));
}

TEST(SecureWipe, ZeroesTheBuffer) {
  std::array<std::uint8_t, 64> buf{};
  buf.fill(0xAA);
  secure_wipe(buf);
  for (auto v : buf) EXPECT_EQ(v, 0);
  secure_wipe(nullptr, 0);
}

}  // namespace
}  // namespace vur_rovu::crypto
