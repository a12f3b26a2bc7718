/*
 * Tests HybridIdentityKeyPair and HybridSignedPreKey with a scripted random source, so every
 * 32-byte draw is known and each derived key can be recomputed with the primitive functions. An
 * identity draws the Ed25519 seed, X25519 secret, ML-DSA xi, ML-KEM d and z, in that order; a
 * signed prekey draws secret, d and z. The tests cover the failure path, the signed-message
 * layout, bundle verification, and zeroing of classical secrets by destructors and moves.
 */
#include "vur_rovu/hybrid_keys.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <new>
#include <vector>

#include "ed25519.h"
#include "test_util.h"
#include "vur_rovu/bundle.h"
#include "vur_rovu/ml_dsa.h"
#include "vur_rovu/ml_kem.h"
#include "vur_rovu/random.h"
#include "x25519.h"

namespace vur_rovu::crypto {
namespace {

using test::Bytes;

// A 32-byte value with every byte equal, for draws whose exact bits do not matter.
Bytes filled(std::uint8_t value) { return Bytes(32, value); }

// A secret whose clamping would change it: low bits of byte 0 and the top bit of byte 31.
Bytes unclamped(std::uint8_t value) {
  Bytes b(32, value);
  // 0x07 has the low three bits set and 0xFF has the top bit set. Clamping below turns them into
  // 0x00 and 0x7F, so storing and clamping give visibly different bytes.
  b[0] = 0x07;
  b[31] = 0xFF;
  return b;
}

// Copies a span into a vector so EXPECT_EQ can compare and print it.
Bytes span_bytes(std::span<const std::uint8_t> s) { return {s.begin(), s.end()}; }

// Unix time in seconds, used to bracket the prekey's timestamp.
std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST(HybridIdentityKeyPair, GenerateDrawsFiveValuesInOrder) {
  const Bytes seed = filled(0x01), dh = unclamped(0x02), xi = filled(0x03), d = filled(0x04),
              z = filled(0x05);
  ScriptedRandomSource script;
  // The append order is the order generate() must consume the draws.
  for (const Bytes* part : {&seed, &dh, &xi, &d, &z}) script.append(*part);
  // The lambda ends the ScopedRandomSource's scope before the checks, and the Result is returned
  // out of it.
  Result<HybridIdentityKeyPair> pair = [&] {
    ScopedRandomSource use(script);
    return HybridIdentityKeyPair::generate();
  }();
  ASSERT_TRUE(pair.has_value()) << pair.error().to_string();
  // Exactly five draws of 32 bytes each, with nothing left over, so no extra or reordered draw
  // goes unnoticed.
  EXPECT_EQ(script.draws(), (std::vector<std::size_t>{32, 32, 32, 32, 32}));
  EXPECT_EQ(script.remaining(), 0u);

  EXPECT_EQ(span_bytes(pair->signing_key()), seed);
  std::array<std::uint8_t, 32> ed_pub{};
  ed25519_public_key(ed_pub, test::fixed<32>(seed));
  EXPECT_EQ(span_bytes(pair->identity_key()), span_bytes(ed_pub));

  EXPECT_EQ(span_bytes(pair->dh_secret_key()), dh) << "stored as drawn, not clamped";
  // Clamped by hand: 0x07 & 0xF8 = 0x00, and (0xFF & 0x3F) | 0x40 = 0x7F. The stored public key
  // must match the one computed from this clamped value.
  Bytes clamped = dh;
  clamped[0] &= 0xF8;
  clamped[31] = static_cast<std::uint8_t>((clamped[31] & 0x3F) | 0x40);
  std::array<std::uint8_t, 32> x_pub{};
  x25519_public_key(x_pub, test::fixed<32>(clamped));
  EXPECT_EQ(span_bytes(pair->dh_public_key()), span_bytes(x_pub));

  const MlDsaKeyPair dsa = ml_dsa_keygen_from_seed(test::fixed<32>(xi));
  EXPECT_EQ(span_bytes(pair->pq_signing_key()), span_bytes(dsa.signing_key.span()));
  EXPECT_EQ(span_bytes(pair->pq_verifying_key()), dsa.verifying_key);
  EXPECT_EQ(pair->pq_signing_key().size(), ML_DSA_65_SIGNING_KEY_LEN);
  EXPECT_EQ(pair->pq_verifying_key().size(), ML_DSA_65_VERIFYING_KEY_LEN);

  // The decapsulation key is kept as the 64-byte d followed by z, not as an expanded key.
  Bytes dz = d;
  dz.insert(dz.end(), z.begin(), z.end());
  EXPECT_EQ(span_bytes(pair->kem_decapsulation_key()), dz);
  EXPECT_EQ(span_bytes(pair->kem_encapsulation_key()),
            ml_kem_keygen_from_seed(test::fixed<32>(d), test::fixed<32>(z)));
}

TEST(HybridIdentityKeyPair, MlDsaSeedFailureIsReported) {
  ScriptedRandomSource script;
  script.append(filled(0x01));
  // With only two values scripted, the third request, for ML-DSA's xi, is the first to fail.
  script.append(filled(0x02));  // the third draw, ML-DSA's xi, finds the script empty
  ScopedRandomSource use(script);
  auto pair = HybridIdentityKeyPair::generate();
  ASSERT_FALSE(pair.has_value());
  EXPECT_EQ(pair.error().kind(), Error::Kind::kCrypto);
  // rfind with position 0 returns 0 only when the text starts with the prefix, so this is a prefix
  // check.
  EXPECT_EQ(pair.error().to_string().rfind("Crypto error: getrandom failed: ", 0), 0u)
      << pair.error().to_string();
  EXPECT_EQ(script.draws().size(), 3u) << "ML-KEM must not run after the failure";
}

class SignedPreKeyTest : public ::testing::Test {
 protected:
  // One identity built from the real random source is shared by every test in the suite. If the
  // ASSERT fails, the function returns before pair_ is set.
  static void SetUpTestSuite() {
    auto pair = HybridIdentityKeyPair::generate();
    ASSERT_TRUE(pair.has_value());
    pair_ = new HybridIdentityKeyPair(std::move(*pair));
  }
  static void TearDownTestSuite() {
    delete pair_;
    pair_ = nullptr;
  }

  // Builds a prekey from three scripted draws and checks that exactly those three were consumed.
  static HybridSignedPreKey scripted_prekey(std::uint32_t id, const Bytes& secret, const Bytes& d,
                                            const Bytes& z) {
    ScriptedRandomSource script;
    for (const Bytes* part : {&secret, &d, &z}) script.append(*part);
    ScopedRandomSource use(script);
    auto prekey = pair_->generate_signed_prekey(id);
    EXPECT_TRUE(prekey.has_value());
    EXPECT_EQ(script.draws(), (std::vector<std::size_t>{32, 32, 32}));
    EXPECT_EQ(script.remaining(), 0u);
    return std::move(*prekey);
  }

  static HybridIdentityKeyPair* pair_;
};

HybridIdentityKeyPair* SignedPreKeyTest::pair_ = nullptr;

TEST_F(SignedPreKeyTest, DrawsThreeValuesAndSignsThe1216ByteMessage) {
  const Bytes secret = unclamped(0x21), d = filled(0x22), z = filled(0x23);
  // The prekey's timestamp must fall between these two readings.
  const std::int64_t before = now_seconds();
  const HybridSignedPreKey prekey = scripted_prekey(77, secret, d, z);
  const std::int64_t after = now_seconds();

  EXPECT_EQ(prekey.id, 77u);
  EXPECT_EQ(span_bytes(prekey.spk_secret.span()), secret) << "stored as drawn";
  std::array<std::uint8_t, 32> pub{};
  x25519_public_key(pub, test::fixed<32>(secret));
  EXPECT_EQ(prekey.public_key, span_bytes(pub));
  EXPECT_EQ(prekey.kem_public_key, ml_kem_keygen_from_seed(test::fixed<32>(d), test::fixed<32>(z)));
  Bytes dz = d;
  dz.insert(dz.end(), z.begin(), z.end());
  EXPECT_EQ(span_bytes(prekey.kem_spk_dk.span()), dz);
  EXPECT_GE(prekey.timestamp, before);
  EXPECT_LE(prekey.timestamp, after);

  // The signed message: X25519 key then KEM key, 1216 bytes, no id or time.
  Bytes message = prekey.public_key;
  message.insert(message.end(), prekey.kem_public_key.begin(), prekey.kem_public_key.end());
  // 32 bytes of X25519 key plus 1184 bytes of ML-KEM-768 encapsulation key give 1216.
  ASSERT_EQ(message.size(), kSignedPreKeyMessageLen);
  EXPECT_EQ(signed_prekey_message(prekey.public_key, prekey.kem_public_key), message);
  ASSERT_EQ(prekey.classical_signature.size(), kEd25519SignatureLen);
  EXPECT_TRUE(
      ed25519_verify(pair_->identity_key(), message, test::fixed<64>(prekey.classical_signature)));
  EXPECT_EQ(prekey.pq_signature.size(), ML_DSA_65_SIGNATURE_LEN);
  EXPECT_TRUE(ml_dsa_verify(pair_->pq_verifying_key(), message, prekey.pq_signature).has_value());
  // The signatures do not cover the id: a different id leaves them valid.
  Bytes other_message = message;
  // Flipping one bit of the X25519 key breaks the Ed25519 signature, so the signed bytes bind the
  // keys.
  other_message[0] ^= 1;
  EXPECT_FALSE(ed25519_verify(pair_->identity_key(), other_message,
                              test::fixed<64>(prekey.classical_signature)));
}

TEST_F(SignedPreKeyTest, SignaturesAreDeterministicAndIdsKept) {
  const Bytes secret = filled(0x31), d = filled(0x32), z = filled(0x33);
  // Ids 0 and the largest uint32 with identical draws yield identical signatures, which shows
  // signing is deterministic and does not cover the id.
  const auto a = scripted_prekey(0, secret, d, z);
  const auto b = scripted_prekey(4294967295u, secret, d, z);
  EXPECT_EQ(a.id, 0u);
  EXPECT_EQ(b.id, 4294967295u);
  EXPECT_EQ(a.classical_signature, b.classical_signature);
  EXPECT_EQ(a.pq_signature, b.pq_signature);

  // With no script installed, fresh randomness must give different keys and, with them, different
  // signatures.
  auto fresh1 = pair_->generate_signed_prekey(5);
  auto fresh2 = pair_->generate_signed_prekey(5);
  ASSERT_TRUE(fresh1 && fresh2);
  EXPECT_NE(fresh1->public_key, fresh2->public_key);
  EXPECT_NE(fresh1->kem_public_key, fresh2->kem_public_key);
  EXPECT_NE(fresh1->classical_signature, fresh2->classical_signature);
  EXPECT_NE(fresh1->pq_signature, fresh2->pq_signature);
}

TEST_F(SignedPreKeyTest, OwnBundlePassesVerification) {
  auto prekey = pair_->generate_signed_prekey(9);
  ASSERT_TRUE(prekey.has_value());
  HybridPreKeyBundle bundle;
  bundle.identity_key = span_bytes(pair_->identity_key());
  bundle.identity_dh_key = span_bytes(pair_->dh_public_key());
  bundle.pq_identity_key = span_bytes(pair_->pq_verifying_key());
  bundle.kem_identity_key = span_bytes(pair_->kem_encapsulation_key());
  // The prekey fields are copied into the bundle in declaration order; verify_signatures must
  // accept what the pair itself signed.
  bundle.signed_pre_key = {
      prekey->id,           prekey->public_key, prekey->kem_public_key, prekey->classical_signature,
      prekey->pq_signature, prekey->timestamp};
  EXPECT_TRUE(bundle.verify_signatures().has_value());
}

// Releasing a key pair or a prekey leaves zeros where the classical secrets were.
TEST(HybridIdentityKeyPair, ReleaseWipesClassicalSecrets) {
  auto generated = HybridIdentityKeyPair::generate();
  ASSERT_TRUE(generated.has_value());
  // Placement new into a local buffer lets the bytes be inspected after the destructor runs. The
  // offsets assume the secrets sit inside the object's own storage.
  alignas(HybridIdentityKeyPair) unsigned char storage[sizeof(HybridIdentityKeyPair)];
  auto* pair = new (storage) HybridIdentityKeyPair(std::move(*generated));
  const auto seed_at = pair->signing_key().data() - reinterpret_cast<std::uint8_t*>(storage);
  const auto dh_at = pair->dh_secret_key().data() - reinterpret_cast<std::uint8_t*>(storage);
  ASSERT_NE(span_bytes(pair->signing_key()), Bytes(32, 0));
  auto prekey = pair->generate_signed_prekey(1);
  ASSERT_TRUE(prekey.has_value());
  // The destructor is called explicitly so the storage outlives the object.
  pair->~HybridIdentityKeyPair();
  EXPECT_EQ(Bytes(storage + seed_at, storage + seed_at + 32), Bytes(32, 0));
  EXPECT_EQ(Bytes(storage + dh_at, storage + dh_at + 32), Bytes(32, 0));
  // The moved-from original was wiped by the move already.
  EXPECT_EQ(span_bytes(generated->signing_key()), Bytes(32, 0));

  alignas(HybridSignedPreKey) unsigned char pk_storage[sizeof(HybridSignedPreKey)];
  // The same check for the prekey's X25519 secret, after moving it into raw storage.
  auto* record = new (pk_storage) HybridSignedPreKey(std::move(*prekey));
  const auto spk_at = record->spk_secret.data() - reinterpret_cast<std::uint8_t*>(pk_storage);
  record->~HybridSignedPreKey();
  EXPECT_EQ(Bytes(pk_storage + spk_at, pk_storage + spk_at + 32), Bytes(32, 0));
}

}  // namespace
}  // namespace vur_rovu::crypto
