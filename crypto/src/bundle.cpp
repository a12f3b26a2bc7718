/*
 * Checks a pre-key bundle's two signatures over one message: the signed pre-key's X25519 and KEM
 * public keys, joined by signed_prekey_message. Ed25519 is checked under identity_key, then
 * ML-DSA-65 under pq_identity_key. The identity key's length and full decoding are checked first,
 * so a malformed key fails as a key-exchange error rather than as a bad signature.
 */
#include "vur_rovu/bundle.h"

#include "ed25519.h"
#include "vur_rovu/hybrid_keys.h"
#include "vur_rovu/ml_dsa.h"

namespace vur_rovu::crypto {

Status HybridPreKeyBundle::verify_signatures() const {
  const auto message =
      signed_prekey_message(signed_pre_key.public_key, signed_pre_key.kem_public_key);

  if (identity_key.size() != kEd25519PublicKeyLen) {
    return tl::unexpected(Error::key_exchange("Invalid Ed25519 identity key length"));
  }
  const std::span<const std::uint8_t, kEd25519PublicKeyLen> key(identity_key.data(),
                                                                kEd25519PublicKeyLen);
  if (!ed25519_point_decodes(key)) {
    return tl::unexpected(Error::key_exchange("Invalid Ed25519 identity key"));
  }
  const auto& signature = signed_pre_key.classical_signature;
  if (signature.size() != kEd25519SignatureLen) {
    return tl::unexpected(Error::key_exchange("Invalid Ed25519 signature length"));
  }
  // An Ed25519 failure returns at once, so ML-DSA runs only after the classical signature has
  // passed.
  if (!ed25519_verify(key, message,
                      std::span<const std::uint8_t, kEd25519SignatureLen>(signature.data(),
                                                                          kEd25519SignatureLen))) {
    return tl::unexpected(Error::invalid_signature());
  }
  return ml_dsa_verify(pq_identity_key, message, signed_pre_key.pq_signature);
}

}  // namespace vur_rovu::crypto
