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
  const auto doc = test::load_testdata_json("wycheproof/hkdf_sha256_test.json");
  int checked = 0;
  for (const auto& group : doc["testGroups"]) {
    for (const auto& t : group["tests"]) {
      const Bytes ikm = from_hex(t["ikm"].get<std::string>());
      const Bytes salt = from_hex(t["salt"].get<std::string>());
      const Bytes info = from_hex(t["info"].get<std::string>());
      Bytes okm(t["size"].get<std::size_t>(), 0xCC);
      const bool ok = hkdf_sha256(okm, salt, ikm, info);
      if (t["result"] == "valid") {
        ASSERT_TRUE(ok) << "tcId " << t["tcId"];
        EXPECT_EQ(to_hex(okm), t["okm"].get<std::string>()) << "tcId " << t["tcId"];
      } else {
        EXPECT_FALSE(ok) << "tcId " << t["tcId"];
        EXPECT_EQ(okm, Bytes(okm.size(), 0)) << "tcId " << t["tcId"];
      }
      ++checked;
    }
  }
  EXPECT_EQ(checked, doc["numberOfTests"].get<int>());
}

TEST(Sha2, PartsAreConcatenated) {
  const Bytes abc{'a', 'b', 'c'};
  const std::span<const std::uint8_t> all(abc);
  std::array<std::uint8_t, 32> one{}, split{};
  sha256(one, {all});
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
