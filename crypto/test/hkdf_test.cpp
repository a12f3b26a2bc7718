/*
 * Tests hkdf_sha256 against Wycheproof vectors, and checks that sha256 and sha512 give the same
 * digest whether the input arrives whole or in pieces.
 */
#include "hkdf.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "sha2.h"
#include "test_util.h"

namespace vur_rovu::crypto {
namespace {

using test::Bytes;
using test::from_hex;
using test::to_hex;

TEST(Hkdf, WycheproofSha256) {
  test::for_each_wycheproof_test(
      "wycheproof/hkdf_sha256_test.json", [](const test::WycheproofTest& t) {
        // The output is prefilled with 0xCC so the invalid branch can show that a failing call
        // overwrote it with zeros rather than leaving it untouched.
        Bytes okm(t.json["size"].get<std::size_t>(), 0xCC);
        const bool ok = hkdf_sha256(okm, t.bytes("salt"), t.bytes("ikm"), t.bytes("info"));
        if (t.valid()) {
          ASSERT_TRUE(ok) << t.name();
          EXPECT_EQ(to_hex(okm), t.json["okm"].get<std::string>()) << t.name();
        } else {
          EXPECT_FALSE(ok) << t.name();
          EXPECT_EQ(okm, Bytes(okm.size(), 0)) << t.name();
        }
      });
}

TEST(Sha2, PartsAreConcatenated) {
  const Bytes abc{'a', 'b', 'c'};
  const std::span<const std::uint8_t> all(abc);
  std::array<std::uint8_t, 32> one{}, split{};
  sha256(one, {all});
  // The pieces include an empty span, and the result must equal the one-piece digest.
  sha256(split, {all.first(1), {}, all.subspan(1)});
  EXPECT_EQ(to_hex(one), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(one, split);
  std::array<std::uint8_t, 64> h512{};
  sha512(h512, {all.first(2), all.subspan(2)});
  EXPECT_EQ(
      to_hex(h512),
      "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3"
      "feebbd454d4423643ce80e2a9ac94fa54ca49f");
}

}  // namespace
}  // namespace vur_rovu::crypto
