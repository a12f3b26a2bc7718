// A peer's identity, one of its signed prekeys and the bundle it would publish, for the
// bundle and key-agreement tests.
#pragma once

#include <array>
#include <cstdlib>
#include <memory>
#include <optional>

#include "ed25519.h"
#include "test_util.h"
#include "vur_rovu/bundle.h"
#include "vur_rovu/hybrid_keys.h"
#include "vur_rovu/ml_dsa.h"

namespace vur_rovu::crypto::test {

// A test peer that owns its identity through a unique_ptr, together with one signed prekey. make
// aborts the process on any generation failure instead of returning an error, so every test gets a
// working peer.
struct Peer {
  std::unique_ptr<HybridIdentityKeyPair> identity;
  HybridSignedPreKey prekey;

  static Peer make(std::uint32_t prekey_id) {
    auto identity = HybridIdentityKeyPair::generate();
    if (!identity) std::abort();
    auto prekey = identity->generate_signed_prekey(prekey_id);
    if (!prekey) std::abort();
    // Moves the generated identity onto the heap; the prekey is moved in beside it.
    return {std::make_unique<HybridIdentityKeyPair>(std::move(*identity)), std::move(*prekey)};
  }

  [[nodiscard]] HybridPreKeyBundle bundle() const {
    // Copies only the public parts of the identity; no secret key enters the bundle.
    HybridPreKeyBundle b;
    b.identity_key.assign(identity->identity_key().begin(), identity->identity_key().end());
    b.identity_dh_key.assign(identity->dh_public_key().begin(), identity->dh_public_key().end());
    b.pq_identity_key.assign(identity->pq_verifying_key().begin(),
                             identity->pq_verifying_key().end());
    b.kem_identity_key.assign(identity->kem_encapsulation_key().begin(),
                              identity->kem_encapsulation_key().end());
    // Brace order follows the signed prekey's fields: id, X25519 public key, KEM public key, the
    // two signatures, then the timestamp. The prekey's secrets are left out.
    b.signed_pre_key = {
        prekey.id,           prekey.public_key, prekey.kem_public_key, prekey.classical_signature,
        prekey.pq_signature, prekey.timestamp};
    return b;
  }

  // Signs the bundle's (possibly altered) signed prekey again with both identity keys.
  void resign(HybridPreKeyBundle& b) const {
    // The signed message covers only the X25519 and KEM prekey public keys, so changes to the id
    // or timestamp need no new signature.
    const auto message =
        signed_prekey_message(b.signed_pre_key.public_key, b.signed_pre_key.kem_public_key);
    // The buffer is sized to the Ed25519 signature length before the fixed-size span writes into
    // it.
    b.signed_pre_key.classical_signature.assign(kEd25519SignatureLen, 0);
    if (!ed25519_sign(std::span<std::uint8_t, kEd25519SignatureLen>(
                          b.signed_pre_key.classical_signature.data(), kEd25519SignatureLen),
                      identity->signing_key(), message)) {
      std::abort();
    }
    auto pq = ml_dsa_sign(identity->pq_signing_key(), message);
    if (!pq) std::abort();
    b.signed_pre_key.pq_signature = std::move(*pq);
  }
};

// Turns a Status into "ok" or its error text, so each case's expectation is a single string
// compare.
inline std::string outcome(const Status& s) { return s ? "ok" : s.error().to_string(); }

}  // namespace vur_rovu::crypto::test
