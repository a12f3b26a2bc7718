/*
 * Exercises the public ML-KEM-768 calls with a scripted random source installed through
 * ScopedRandomSource. The tests check how many bytes each call draws and in what order, that keys
 * are checked before any draw, that the random and deterministic forms agree, and the exact error
 * texts. Keys are built from byte patterns and edited one 12-bit coefficient at a time.
 */
#include "vur_rovu/ml_kem.h"

#include <gtest/gtest.h>

#include <vector>

#include "keccak.h"
#include "ml_kem_internal.h"
#include "test_util.h"
#include "vur_rovu/random.h"

namespace vur_rovu::crypto {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr const char* kBadKey = "Crypto error: Invalid ML-KEM-768 encapsulation key length";

// Byte i is start + i modulo 256, so pattern(32, 100) gives 100 through 131.
Bytes pattern(std::size_t n, std::uint8_t start) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(start + i);
  return b;
}

Bytes test_key() {
  const Bytes d = pattern(32, 0), z = pattern(32, 100);
  return ml_kem_keygen_from_seed(std::span<const std::uint8_t, 32>(d.data(), 32),
                                 std::span<const std::uint8_t, 32>(z.data(), 32));
}

// Sets 12-bit coefficient `index` of the encoded t̂ to `value`.
void set_coefficient(Bytes& ek, std::size_t index, std::uint16_t value) {
  // Two 12-bit coefficients share 3 bytes, low bits first. Setting index 1 to 3329 (0xD01) puts 1
  // in the high nibble of p[1] and 0xD0 in p[2].
  std::uint8_t* p = ek.data() + 3 * (index / 2);
  if (index % 2 == 0) {
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>((p[1] & 0xF0) | (value >> 8));
  } else {
    p[1] = static_cast<std::uint8_t>((p[1] & 0x0F) | ((value & 0x0F) << 4));
    p[2] = static_cast<std::uint8_t>(value >> 4);
  }
}

TEST(MlKemKeygen, SeedIsTwoDrawsAndReproducesTheKey) {
  const Bytes d = pattern(32, 1), z = pattern(32, 200);
  ScriptedRandomSource script;
  script.append(d);
  script.append(z);
  ScopedRandomSource guard(script);
  auto pair = ml_kem_keygen();
  ASSERT_TRUE(pair);
  // Two separate 32-byte draws, d then z, and the returned seed is d followed by z.
  EXPECT_EQ(script.draws(), (std::vector<std::size_t>{32, 32}));
  const auto& [seed, ek] = *pair;
  EXPECT_EQ(Bytes(seed.data(), seed.data() + 32), d);
  EXPECT_EQ(Bytes(seed.data() + 32, seed.data() + 64), z);
  ASSERT_EQ(ek.size(), ML_KEM_768_ENCAPSULATION_KEY_LEN);
  EXPECT_EQ(ek, ml_kem_keygen_from_seed(std::span<const std::uint8_t, 32>(d.data(), 32),
                                        std::span<const std::uint8_t, 32>(z.data(), 32)));
}

TEST(MlKemEncapsulate, RefusedKeysDrawNothing) {
  const Bytes good = test_key();
  struct Case {
    const char* name;
    Bytes key;
  };
  std::vector<Case> cases = {
      {"empty", {}},
      {"1183 bytes", Bytes(good.begin(), good.end() - 1)},
      {"1185 bytes",
       [&] {
         Bytes k = good;
         k.push_back(0);
         return k;
       }()},
  };
  // Values at or above q = 3329 in the first, second, last (767) and a middle coefficient; 4095 is
  // the largest a 12-bit field can hold.
  for (auto [index, value] : std::vector<std::pair<std::size_t, std::uint16_t>>{
           {0, 3329}, {0, 4095}, {1, 3329}, {767, 3329}, {400, 3330}}) {
    Bytes k = good;
    set_coefficient(k, index, value);
    cases.push_back({"coefficient over q", k});
  }
  for (const auto& c : cases) {
    ScriptedRandomSource script(Bytes(32, 7));
    ScopedRandomSource guard(script);
    auto r = ml_kem_encapsulate(c.key);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().to_string(), kBadKey) << c.name;
    // With no draw recorded, each key was refused before m was taken from the source.
    EXPECT_TRUE(script.draws().empty()) << c.name;
  }
}

TEST(MlKemEncapsulate, CoefficientsBelowQAreAcceptedWhateverRhoHolds) {
  Bytes k = test_key();
  set_coefficient(k, 0, 3328);
  set_coefficient(k, 767, 3328);
  // The last 32 bytes (rho) are all 0xFF and the key is still accepted, along with 3328 = q - 1 in
  // the first and last coefficients.
  std::fill(k.end() - 32, k.end(), 0xFF);
  auto r = ml_kem_encapsulate(k);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->first.size(), ML_KEM_768_CIPHERTEXT_LEN);
}

TEST(MlKemEncapsulate, DrawsMAfterTheChecksAndMatchesTheDeterministicForm) {
  const Bytes ek = test_key();
  const Bytes m = pattern(32, 50);
  ScriptedRandomSource script(m);
  ScopedRandomSource guard(script);
  auto r = ml_kem_encapsulate(ek);
  ASSERT_TRUE(r);
  EXPECT_EQ(script.draws(), (std::vector<std::size_t>{32}));
  auto det = ml_kem_encapsulate_with(ek, std::span<const std::uint8_t, 32>(m.data(), 32));
  ASSERT_TRUE(det);
  EXPECT_EQ(r->first, det->first);
  // The same m gives the same ciphertext and key, so the random form equals the deterministic form
  // after one 32-byte draw.
  EXPECT_TRUE(r->second == det->second);
}

TEST(MlKemEncapsulate, TwoEncapsulationsDifferAndBothDecapsulate) {
  // Uses the installed default random source, and the checks below expect two encapsulations to
  // draw different m values.
  auto pair = ml_kem_keygen();
  ASSERT_TRUE(pair);
  const auto& [seed, ek] = *pair;
  auto a = ml_kem_encapsulate(ek);
  auto b = ml_kem_encapsulate(ek);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->first, b->first);
  EXPECT_FALSE(a->second == b->second);
  for (const auto* e : {&*a, &*b}) {
    auto k = ml_kem::decapsulate(seed.span(), e->first);
    ASSERT_TRUE(k) << k.error();
    EXPECT_TRUE(*k == e->second);
  }
}

TEST(MlKemDecapsulate, TamperedCiphertextGivesTheRejectionKey) {
  const Bytes d = pattern(32, 9), z = pattern(32, 77);
  Bytes seed = d;
  seed.insert(seed.end(), z.begin(), z.end());
  const Bytes ek = ml_kem_keygen_from_seed(std::span<const std::uint8_t, 32>(d.data(), 32),
                                           std::span<const std::uint8_t, 32>(z.data(), 32));
  auto e = ml_kem_encapsulate(ek);
  ASSERT_TRUE(e);
  // Positions 0 and 959 are the first and last bytes of the u part of the 1088-byte ciphertext,
  // and 960 and 1087 those of the v part.
  for (std::size_t pos : {std::size_t{0}, std::size_t{959}, std::size_t{960}, std::size_t{1087}}) {
    Bytes c = e->first;
    c[pos] ^= 1;
    auto k = ml_kem::decapsulate(seed, c);
    // A tampered ciphertext still yields a key rather than an error; the check below ties that key
    // to z and c.
    ASSERT_TRUE(k);
    EXPECT_FALSE(*k == e->second) << pos;
    // K̄ = J(z || c) = SHAKE256(z || c)[0..32).
    Bytes j_in = z;
    j_in.insert(j_in.end(), c.begin(), c.end());
    std::array<std::uint8_t, 32> k_bar{};
    keccak::shake256(k_bar, j_in);
    EXPECT_EQ(test::to_hex(k->span()), test::to_hex(k_bar)) << pos;
  }
}

TEST(MlKemDecapsulate, LengthChecks) {
  const Bytes seed(64, 1), c(ML_KEM_768_CIPHERTEXT_LEN, 0);
  EXPECT_EQ(ml_kem::decapsulate(Bytes(63, 1), c).error().to_string(),
            "Crypto error: Invalid ML-KEM-768 seed length");
  EXPECT_EQ(ml_kem::decapsulate(seed, Bytes(1087, 0)).error().to_string(),
            "Crypto error: Invalid ML-KEM-768 ciphertext length");
  // Any correctly sized seed and ciphertext yields a key, even a ciphertext that no encapsulation
  // produced.
  EXPECT_TRUE(ml_kem::decapsulate(seed, c));
}

}  // namespace
}  // namespace vur_rovu::crypto
