/*
 * Checks the initiator side of the hybrid key agreement: VPQX3DHSession::initiate takes Alice's
 * HybridIdentityKeyPair and a bundle from Bob's test Peer, and returns a session plus the
 * InitMessage sent to the responder. responder_shared_secret rebuilds the secret from Bob's
 * secrets and that message alone, so equal results show both sides agree. A scripted random source
 * fixes which random values initiate draws and in what order. The failure cases check which bundle
 * fault is reported first and how many draws come before it. Both identities are built once per
 * suite and shared by every test.
 */
#include "vur_rovu/vpqx3dh.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "bundle_fixture.h"
#include "hkdf.h"
#include "ml_kem_internal.h"
#include "vur_rovu/ml_kem.h"
#include "vur_rovu/random.h"
#include "x25519.h"

namespace vur_rovu::crypto {
namespace {

using test::Bytes;
using test::fixed;
using test::Peer;

Bytes span_bytes(std::span<const std::uint8_t> s) { return {s.begin(), s.end()}; }

// The responder's side, written out from the protocol description: the peer holds the
// bundle's secrets and rebuilds the input key material from the initial message.
Bytes responder_shared_secret(const Peer& responder, const InitMessage& init,
                              const std::optional<Bytes>& one_time_secret) {
  // Wraps x25519 so each agreement yields a 32-byte Bytes to append; the secret span is read as
  // exactly 32 bytes.
  auto dh = [](std::span<const std::uint8_t> secret, const Bytes& pub) {
    std::array<std::uint8_t, 32> out{};
    x25519(out, std::span<const std::uint8_t, 32>(secret.data(), 32), fixed<32>(pub));
    return Bytes(out.begin(), out.end());
  };
  Bytes ikm;
  auto append = [&ikm](const Bytes& b) { ikm.insert(ikm.end(), b.begin(), b.end()); };
  // The order is fixed: signed prekey with Alice's identity DH key, Bob's identity DH secret with
  // the ephemeral key, signed prekey with the ephemeral key, the optional one-time value, then the
  // ML-KEM secret. Swapping any two parts gives a different key.
  append(dh(responder.prekey.spk_secret.span(), init.identity_dh_key));
  append(dh(responder.identity->dh_secret_key(), init.ephemeral_key));
  append(dh(responder.prekey.spk_secret.span(), init.ephemeral_key));
  // Only the flag in the message decides whether the fourth value is added, so a caller that
  // leaves it set must pass the matching one-time secret, which is dereferenced here.
  if (init.used_one_time_prekey_id) append(dh(*one_time_secret, init.ephemeral_key));
  // Decapsulates with the signed prekey's decapsulation key; its 32-byte secret goes last in the
  // input.
  auto kem = ml_kem::decapsulate(responder.prekey.kem_spk_dk.span(), init.kem_ciphertext);
  EXPECT_TRUE(kem.has_value());
  append(span_bytes(kem->span()));
  // Three DH values plus the KEM secret give 4 × 32 = 128 bytes; the one-time value makes five
  // parts, 160 bytes.
  EXPECT_EQ(ikm.size(), init.used_one_time_prekey_id ? 160u : 128u);
  const std::string info = "VurRovu_VPQX3DH_v1";
  Bytes out(32);
  // HKDF-SHA256 with the protocol label as info fills out with 32 bytes, which must equal the
  // shared_secret that initiate stored.
  EXPECT_TRUE(hkdf_sha256(out, Bytes(32, 0), ikm, Bytes(info.begin(), info.end())));
  return out;
}

class Vpqx3dhTest : public ::testing::Test {
 protected:
  // Both peers are created once for the whole suite and freed in TearDownTestSuite; Peer::make(41)
  // gives the signed-prekey id that the first test expects in the message.
  static void SetUpTestSuite() {
    auto alice = HybridIdentityKeyPair::generate();
    ASSERT_TRUE(alice.has_value());
    // The generated pair is moved into heap storage behind the static pointer, so every test uses
    // the same identity.
    alice_ = new HybridIdentityKeyPair(std::move(*alice));
    bob_ = new Peer(Peer::make(41));
  }
  static void TearDownTestSuite() {
    delete alice_;
    delete bob_;
  }
  static HybridIdentityKeyPair* alice_;
  static Peer* bob_;
};
HybridIdentityKeyPair* Vpqx3dhTest::alice_ = nullptr;
Peer* Vpqx3dhTest::bob_ = nullptr;

TEST_F(Vpqx3dhTest, ResponderDerivesTheSameSecretWithoutOneTimePrekey) {
  const HybridPreKeyBundle bundle = bob_->bundle();
  auto result = VPQX3DHSession::initiate(*alice_, bundle);
  ASSERT_TRUE(result.has_value()) << result.error().to_string();
  const auto& [session, init] = *result;
  EXPECT_FALSE(session.used_one_time_prekey_id.has_value());
  EXPECT_FALSE(init.used_one_time_prekey_id.has_value());
  EXPECT_EQ(init.version, ProtocolVersion::V2);
  EXPECT_EQ(init.signed_prekey_id, 41u);
  EXPECT_EQ(init.identity_key, span_bytes(alice_->identity_key()));
  EXPECT_EQ(init.identity_dh_key, span_bytes(alice_->dh_public_key()));
  EXPECT_EQ(init.pq_identity_key, span_bytes(alice_->pq_verifying_key()));
  EXPECT_EQ(init.ephemeral_key, span_bytes(session.ephemeral_public_key));
  EXPECT_EQ(init.kem_ciphertext, session.kem_ciphertext);
  EXPECT_EQ(init.kem_ciphertext.size(), ML_KEM_768_CIPHERTEXT_LEN);
  // nullopt is enough here because the message carries no one-time id, so the fourth DH value is
  // skipped.
  EXPECT_EQ(responder_shared_secret(*bob_, init, std::nullopt),
            span_bytes(session.shared_secret.span()));
}

TEST_F(Vpqx3dhTest, ResponderDerivesTheSameSecretWithOneTimePrekey) {
  Bytes opk_secret(32, 0x5A);
  opk_secret[0] = 0xFF;  // as drawn; clamped only when used
  std::array<std::uint8_t, 32> opk_public{};
  // Only the public half goes into the bundle; the responder later passes the unclamped secret, so
  // both sides must clamp it the same way for the secrets to match.
  x25519_public_key(opk_public, fixed<32>(opk_secret));
  HybridPreKeyBundle bundle = bob_->bundle();
  // 4294967295 is the largest 32-bit value; the checks below show it reaches both the session and
  // the message unchanged.
  bundle.one_time_pre_key = OneTimePreKey{span_bytes(opk_public), 4294967295u};
  auto result = VPQX3DHSession::initiate(*alice_, bundle);
  ASSERT_TRUE(result.has_value()) << result.error().to_string();
  const auto& [session, init] = *result;
  EXPECT_EQ(session.used_one_time_prekey_id, 4294967295u);
  EXPECT_EQ(init.used_one_time_prekey_id, 4294967295u);
  EXPECT_EQ(responder_shared_secret(*bob_, init, opk_secret),
            span_bytes(session.shared_secret.span()));
  // Dropping the fourth value would give another secret.
  InitMessage without = init;
  // With the flag cleared, the responder builds only 128 bytes of input, so its secret must differ
  // from the session's.
  without.used_one_time_prekey_id.reset();
  EXPECT_NE(responder_shared_secret(*bob_, without, std::nullopt),
            span_bytes(session.shared_secret.span()));
}

// Feeds exactly two 32-byte values and checks that initiate takes them in order: first the
// ephemeral X25519 secret, then the ML-KEM encapsulation seed.
TEST_F(Vpqx3dhTest, DrawsEphemeralThenKemMessage) {
  const Bytes ephemeral(32, 0x61), m(32, 0x62);
  ScriptedRandomSource script;
  script.append(ephemeral);
  script.append(m);
  const HybridPreKeyBundle bundle = bob_->bundle();
  // The scoped source is installed only inside this lambda, so the bundle copy and the later
  // checks draw nothing from the script.
  auto result = [&] {
    ScopedRandomSource use(script);
    return VPQX3DHSession::initiate(*alice_, bundle);
  }();
  ASSERT_TRUE(result.has_value()) << result.error().to_string();
  EXPECT_EQ(script.draws(), (std::vector<std::size_t>{32, 32}));
  std::array<std::uint8_t, 32> eph_public{};
  x25519_public_key(eph_public, fixed<32>(ephemeral));
  EXPECT_EQ(result->second.ephemeral_key, span_bytes(eph_public));
  // Encapsulating again with the same key and seed must reproduce the ciphertext, which shows m
  // was the value fed to the KEM.
  auto expected = ml_kem_encapsulate_with(bundle.signed_pre_key.kem_public_key, fixed<32>(m));
  ASSERT_TRUE(expected.has_value());
  EXPECT_EQ(result->second.kem_ciphertext, expected->first);
}

// Uses the default random source, so two runs on one bundle must draw fresh ephemeral and KEM
// values.
TEST_F(Vpqx3dhTest, TwoCallsDiffer) {
  const HybridPreKeyBundle bundle = bob_->bundle();
  auto a = VPQX3DHSession::initiate(*alice_, bundle);
  auto b = VPQX3DHSession::initiate(*alice_, bundle);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->first.ephemeral_public_key, b->first.ephemeral_public_key);
  EXPECT_NE(a->first.kem_ciphertext, b->first.kem_ciphertext);
  EXPECT_FALSE(a->first.shared_secret == b->first.shared_secret);
}

// The first failing step decides; `draws` is how many random values were taken before it.
TEST_F(Vpqx3dhTest, FailureOrder) {
  // Each case alters a fresh copy of Bob's bundle, then names the expected error text (or ok) and
  // the number of draws made before it.
  struct Case {
    const char* name;
    std::function<void(HybridPreKeyBundle&)> alter;
    std::string expected;
    std::size_t draws;
  };
  const Peer& bob = *bob_;
  // Builds a one-time prekey of the given length with id 1; only the 32-byte case succeeds.
  auto one_time = [](std::size_t len) { return OneTimePreKey{Bytes(len, 9), 1}; };
  auto bad_kem_key = [](Bytes& key) {
    key[0] = 0x01;  // first 12-bit coefficient = 0xD01 = 3329
    // Keeps the high nibble of the second byte, so only the first 12-bit coefficient changes;
    // ML-KEM coefficients must be below the modulus 3329, so this key is rejected.
    key[1] = static_cast<std::uint8_t>((key[1] & 0xF0) | 0x0D);
  };
  const std::vector<Case> cases = {
      {"broken Ed25519 signature beats every length",
       [](auto& b) {
         // The signature is checked before any draw (0 draws), so even with two wrong lengths the
         // flipped signature byte is what gets reported.
         b.signed_pre_key.classical_signature[5] ^= 1;
         b.signed_pre_key.public_key.push_back(0);
         b.identity_dh_key.pop_back();
       },
       "Invalid signature", 0},
      {"33-byte prekey, correctly signed",
       [&](auto& b) {
         b.signed_pre_key.public_key.push_back(0);
         b.identity_dh_key.pop_back();
         // resign signs the altered prekey again, so the signature passes; the length checks then
         // fail after one draw, so the ephemeral value is drawn before them.
         bob.resign(b);
       },
       "Key exchange failed: Invalid SPK length", 1},
      {"31-byte identity DH key, 31-byte one-time key",
       [&](auto& b) {
         b.identity_dh_key.pop_back();
         // No resign is needed, since changing identity_dh_key does not trip the signature check
         // here. With both lengths wrong the identity key is named, so it is checked before the
         // one-time key.
         b.one_time_pre_key = one_time(31);
       },
       "Key exchange failed: Invalid identity DH key length", 1},
      {"31-byte one-time key, bad KEM key",
       [&](auto& b) {
         b.one_time_pre_key = one_time(31);
         // The one-time length is reported over the bad KEM key, so it is checked first.
         bad_kem_key(b.signed_pre_key.kem_public_key);
         bob.resign(b);
       },
       "Key exchange failed: Invalid OPK length", 1},
      {"empty one-time key", [&](auto& b) { b.one_time_pre_key = one_time(0); },
       "Key exchange failed: Invalid OPK length", 1},
      {"KEM coefficient 3329, correctly signed",
       [&](auto& b) {
         bad_kem_key(b.signed_pre_key.kem_public_key);
         // The KEM key check is the last failure and still comes after a single draw, so the
         // encapsulation seed is drawn only once the key is accepted.
         bob.resign(b);
       },
       "Crypto error: Invalid ML-KEM-768 encapsulation key length", 1},
      {"1183-byte KEM key, correctly signed",
       [&](auto& b) {
         b.signed_pre_key.kem_public_key.pop_back();
         bob.resign(b);
       },
       "Crypto error: Invalid ML-KEM-768 encapsulation key length", 1},
      // No zero check: a small-order identity DH key simply contributes 32 zero bytes.
      {"all-zero identity DH key", [](auto& b) { b.identity_dh_key.assign(32, 0); }, "ok", 2},
      {"valid with one-time key", [&](auto& b) { b.one_time_pre_key = one_time(32); }, "ok", 2},
  };
  // Each case gets its own script holding 64 bytes, enough for both 32-byte draws; draws().size()
  // counts calls, not bytes.
  for (const auto& c : cases) {
    HybridPreKeyBundle bundle = bob.bundle();
    c.alter(bundle);
    ScriptedRandomSource script;
    script.append(Bytes(64, 0x77));
    Result<std::pair<VPQX3DHSession, InitMessage>> result = [&] {
      ScopedRandomSource use(script);
      return VPQX3DHSession::initiate(*alice_, bundle);
    }();
    // A success is mapped to ok so that one comparison covers both outcomes.
    EXPECT_EQ(result ? "ok" : result.error().to_string(), c.expected) << c.name;
    EXPECT_EQ(script.draws().size(), c.draws) << c.name;
  }
}

}  // namespace
}  // namespace vur_rovu::crypto
