/*
 * Runs the initiator side of a hybrid key agreement. After checking the bundle's signatures, it
 * combines three or four X25519 results with an ML-KEM-768 secret encapsulated to the signed
 * pre-key, and derives the session secret with HKDF-SHA256. It also builds the InitMessage the
 * responder needs: public keys, the ephemeral key, the KEM ciphertext and the pre-key ids.
 */
#include "vur_rovu/vpqx3dh.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

#include "hkdf.h"
#include "vur_rovu/ml_kem.h"
#include "vur_rovu/random.h"
#include "x25519.h"

namespace vur_rovu::crypto {
namespace {

constexpr std::string_view kInfo = "VurRovu_VPQX3DH_v1";
constexpr std::size_t kDhLen = kX25519KeyLen;

// This reads the first 32 bytes unchecked, so every caller checks the length first.
std::span<const std::uint8_t, kX25519KeyLen> key32(const std::vector<std::uint8_t>& bytes) {
  return std::span<const std::uint8_t, kX25519KeyLen>(bytes.data(), kX25519KeyLen);
}

}  // namespace

Result<std::pair<VPQX3DHSession, InitMessage>> VPQX3DHSession::initiate(
    const HybridIdentityKeyPair& ours, const HybridPreKeyBundle& theirs) {
  // Signatures are checked before any bundle key is used.
  if (auto verified = theirs.verify_signatures(); !verified) {
    return tl::unexpected(std::move(verified.error()));
  }

  VPQX3DHSession session;
  Secret<kX25519KeyLen> ephemeral;  // wiped on every way out
  random_bytes(ephemeral.span());
  const X25519Key ephemeral_key(ephemeral.span());
  ephemeral_key.public_key(session.ephemeral_public_key);

  const SignedPreKeyPublic& spk = theirs.signed_pre_key;
  // These length checks must precede key32 on the same keys.
  if (spk.public_key.size() != kX25519KeyLen) {
    return tl::unexpected(Error::key_exchange("Invalid SPK length"));
  }
  if (theirs.identity_dh_key.size() != kX25519KeyLen) {
    return tl::unexpected(Error::key_exchange("Invalid identity DH key length"));
  }

  // DH1 || DH2 || DH3 [|| DH4] || KEM shared secret, written in place so that every
  // Diffie-Hellman value lives only in this buffer, which wipes itself.
  const bool with_one_time = theirs.one_time_pre_key.has_value();
  const std::size_t dh_count = with_one_time ? 4 : 3;
  // With a one-time pre-key, the buffer is 4 × 32 bytes plus the KEM secret.
  SecretBytes ikm(dh_count * kDhLen + ML_KEM_768_SHARED_SECRET_LEN);
  auto dh_slot = [&ikm](std::size_t i) {
    return std::span<std::uint8_t, kDhLen>(ikm.data() + i * kDhLen, kDhLen);
  };
  // Slot order is fixed: identity secret with the signed pre-key, then the ephemeral key with
  // their identity key, the signed pre-key and, optionally, the one-time key. The responder must
  // rebuild the same order.
  x25519(dh_slot(0), ours.dh_secret_key(), key32(spk.public_key));
  ephemeral_key.agree(dh_slot(1), key32(theirs.identity_dh_key));
  ephemeral_key.agree(dh_slot(2), key32(spk.public_key));
  if (with_one_time) {
    const OneTimePreKey& opk = *theirs.one_time_pre_key;
    if (opk.public_key.size() != kX25519KeyLen) {
      return tl::unexpected(Error::key_exchange("Invalid OPK length"));
    }
    ephemeral_key.agree(dh_slot(3), key32(opk.public_key));
    session.used_one_time_prekey_id = opk.id;
  }

  auto encapsulated = ml_kem_encapsulate(spk.kem_public_key);
  if (!encapsulated) return tl::unexpected(std::move(encapsulated.error()));
  // The KEM secret follows the last Diffie-Hellman slot.
  std::copy_n(encapsulated->second.data(), ML_KEM_768_SHARED_SECRET_LEN,
              ikm.data() + dh_count * kDhLen);
  session.kem_ciphertext = std::move(encapsulated->first);

  const std::array<std::uint8_t, 32> salt{};
  const std::span<const std::uint8_t> info(reinterpret_cast<const std::uint8_t*>(kInfo.data()),
                                           kInfo.size());
  // HKDF is used with a fixed salt and this protocol's info string, and any failure it reports
  // aborts.
  if (!hkdf_sha256(session.shared_secret.span(), salt, ikm.span(), info)) std::abort();

  InitMessage init;
  init.identity_key.assign(ours.identity_key().begin(), ours.identity_key().end());
  init.identity_dh_key.assign(ours.dh_public_key().begin(), ours.dh_public_key().end());
  init.pq_identity_key.assign(ours.pq_verifying_key().begin(), ours.pq_verifying_key().end());
  init.ephemeral_key.assign(session.ephemeral_public_key.begin(),
                            session.ephemeral_public_key.end());
  init.kem_ciphertext = session.kem_ciphertext;
  init.used_one_time_prekey_id = session.used_one_time_prekey_id;
  init.signed_prekey_id = spk.id;
  // Messages built here are always marked V2.
  init.version = ProtocolVersion::V2;
  return std::pair<VPQX3DHSession, InitMessage>(std::move(session), std::move(init));
}

}  // namespace vur_rovu::crypto
