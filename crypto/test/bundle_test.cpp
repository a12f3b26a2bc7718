/*
 * Table-driven test of HybridPreKeyBundle::verify_signatures. Each case alters a fresh bundle from
 * one peer and names the outcome text it expects. Several cases break more than one field, which
 * fixes the order of the checks: Ed25519 key length, key decoding, signature length, Ed25519
 * verification, then ML-DSA key length, signature length and verification. Other cases change
 * fields outside the signed message and must still pass, and every case checks that verification
 * leaves the identity key unchanged.
 */
#include "vur_rovu/bundle.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "bundle_fixture.h"

namespace vur_rovu::crypto {
namespace {

using test::Bytes;
using test::from_hex;
using test::outcome;
using test::Peer;

// The 32-byte encoding of y = 1, the identity point named in the cases below.
const char* const kIdentityPoint =
    "0100000000000000000000000000000000000000000000000000000000000000";

// Each case alters a valid bundle; the first failing check of verify_signatures decides.
TEST(HybridPreKeyBundle, VerifySignaturesFailureOrder) {
  const Peer peer = Peer::make(3);
  const Peer other = Peer::make(4);
  struct Case {
    const char* name;
    std::function<void(HybridPreKeyBundle&)> alter;
    std::string expected;
  };
  // Toggles the low bit of byte i.
  auto flip = [](Bytes& b, std::size_t i) { b[i] ^= 0x01; };
  const std::string kKeyLen = "Key exchange failed: Invalid Ed25519 identity key length";
  const std::string kKey = "Key exchange failed: Invalid Ed25519 identity key";
  const std::string kSigLen = "Key exchange failed: Invalid Ed25519 signature length";
  const std::string kBad = "Invalid signature";
  const std::string kDsaKeyLen = "Crypto error: Invalid ML-DSA-65 verifying key length";
  const std::string kDsaSig = "Crypto error: Invalid ML-DSA-65 signature";
  const std::vector<Case> cases = {
      {"valid", [](auto&) {}, "ok"},
      {"identity key 31 bytes, everything else broken too",
       [&](auto& b) {
         // Three fields are broken, yet only the earliest check, the identity key length, may
         // report.
         b.identity_key.pop_back();
         b.signed_pre_key.classical_signature.pop_back();
         b.pq_identity_key.pop_back();
       },
       kKeyLen},
      {"identity key 33 bytes", [](auto& b) { b.identity_key.push_back(0); }, kKeyLen},
      {"identity key empty", [](auto& b) { b.identity_key.clear(); }, kKeyLen},
      {"identity key not on the curve (y = 2), signature too short",
       [&](auto& b) {
         // The key has the right length, so the case gets past the length check; the decode
         // failure must come before the short signature is noticed.
         b.identity_key = from_hex("02" + std::string(62, '0'));
         b.signed_pre_key.classical_signature.pop_back();
       },
       kKey},
      {"identity key with non-canonical y",
       [](auto& b) { b.identity_key = from_hex("ed" + std::string(60, 'f') + "7f"); }, kKey},
      {"identity key x = 0 with sign bit",
       [](auto& b) { b.identity_key = from_hex("01" + std::string(60, '0') + "80"); }, kKey},
      {"signature 63 bytes, ML-DSA key broken too",
       [](auto& b) {
         b.signed_pre_key.classical_signature.pop_back();
         b.pq_identity_key.pop_back();
       },
       kSigLen},
      {"signature 65 bytes", [](auto& b) { b.signed_pre_key.classical_signature.push_back(0); },
       kSigLen},
      {"Ed25519 signature bit flipped, ML-DSA signature short",
       [&](auto& b) {
         flip(b.signed_pre_key.classical_signature, 10);
         b.signed_pre_key.pq_signature.pop_back();
       },
       kBad},
      {"Ed25519 S half at or above l",
       [](auto& b) {
         auto& s = b.signed_pre_key.classical_signature;
         // S is the second 32 bytes, in little-endian order. With its top byte 0x1F and the rest
         // 0xFF, S is 2^253 - 1, which is above l, so it is refused as a bad signature, not as a
         // length error.
         std::fill(s.begin() + 32, s.end(), 0xFF);
         s[63] = 0x1F;
       },
       kBad},
      {"another identity's Ed25519 key",
       [&](auto& b) {
         b.identity_key.assign(other.identity->identity_key().begin(),
                               other.identity->identity_key().end());
       },
       kBad},
      {"KEM key byte changed", [&](auto& b) { flip(b.signed_pre_key.kem_public_key, 500); }, kBad},
      {"X25519 prekey byte changed", [&](auto& b) { flip(b.signed_pre_key.public_key, 0); }, kBad},
      {"ML-DSA signature 3308 bytes", [](auto& b) { b.signed_pre_key.pq_signature.pop_back(); },
       kDsaSig},
      {"ML-DSA signature 3310 bytes", [](auto& b) { b.signed_pre_key.pq_signature.push_back(0); },
       kDsaSig},
      {"ML-DSA key 1951 bytes, signature short too",
       [](auto& b) {
         // The key length is checked before the signature length, so the short signature here goes
         // unreported.
         b.pq_identity_key.pop_back();
         b.signed_pre_key.pq_signature.pop_back();
       },
       kDsaKeyLen},
      {"ML-DSA key 1953 bytes", [](auto& b) { b.pq_identity_key.push_back(0); }, kDsaKeyLen},
      {"ML-DSA challenge byte changed", [&](auto& b) { flip(b.signed_pre_key.pq_signature, 0); },
       kBad},
      {"another identity's ML-DSA key",
       [&](auto& b) {
         b.pq_identity_key.assign(other.identity->pq_verifying_key().begin(),
                                  other.identity->pq_verifying_key().end());
       },
       kBad},
      // Not signed and not read: no effect.
      {"timestamp changed", [](auto& b) { b.signed_pre_key.timestamp = -1; }, "ok"},
      {"id changed", [](auto& b) { b.signed_pre_key.id = 4294967295u; }, "ok"},
      {"identity KEM key emptied", [](auto& b) { b.kem_identity_key.clear(); }, "ok"},
      {"identity DH key of 5 bytes", [](auto& b) { b.identity_dh_key.assign(5, 1); }, "ok"},
      {"one-time prekey of 3 bytes",
       [](auto& b) {
         b.one_time_pre_key = OneTimePreKey{{1, 2, 3}, 8};
       },
       "ok"},
      // Lengths of the signed keys are the key agreement's business, not this check's.
      {"33-byte X25519 prekey, correctly signed",
       [&](auto& b) {
         // Signs again after the change, so both signatures are valid over the 33-byte key.
         b.signed_pre_key.public_key.push_back(0);
         peer.resign(b);
       },
       "ok"},
      {"empty KEM key, correctly signed",
       [&](auto& b) {
         b.signed_pre_key.kem_public_key.clear();
         peer.resign(b);
       },
       "ok"},
      // Plain RFC 8032: the identity point (small order) with R = identity and S = 0 signs
      // every message; the ML-DSA half still has to hold.
      {"small-order identity key and R accepted",
       [&](auto& b) {
         // R is the identity point and S is zero, a pair that verifies for any message under this
         // small-order key.
         b.identity_key = from_hex(kIdentityPoint);
         b.signed_pre_key.classical_signature = from_hex(kIdentityPoint + std::string(64, '0'));
       },
       "ok"},
      {"small-order identity key, ML-DSA signature from another identity",
       [&](auto& b) {
         b.identity_key = from_hex(kIdentityPoint);
         b.signed_pre_key.classical_signature = from_hex(kIdentityPoint + std::string(64, '0'));
         // The Ed25519 half passes as above, so the other identity's ML-DSA key alone must cause
         // the refusal.
         b.pq_identity_key.assign(other.identity->pq_verifying_key().begin(),
                                  other.identity->pq_verifying_key().end());
       },
       kBad},
  };
  for (const auto& c : cases) {
    HybridPreKeyBundle bundle = peer.bundle();
    c.alter(bundle);
    // A copy taken before verification; only identity_key is compared with it afterwards.
    const HybridPreKeyBundle before = bundle;
    EXPECT_EQ(outcome(bundle.verify_signatures()), c.expected) << c.name;
    EXPECT_EQ(bundle.identity_key, before.identity_key) << c.name << ": bundle unchanged";
  }
}

}  // namespace
}  // namespace vur_rovu::crypto
