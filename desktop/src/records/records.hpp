#pragma once

// The IPC forms of the engine's prekey bundle, key-agreement result, key pairs and encrypted
// messages. Read leniently (an object with exact keys, unknown keys ignored, or an array of
// exactly the field count; nested records either way), written strictly (one object, fields in
// declaration order, null for an absent optional value).

#include <cstdint>
#include <optional>
#include <string>

#include "vur_rovu/desktop/json_reader.hpp"
#include "vur_rovu/hybrid_keys.h"
#include "vur_rovu/ratchet.h"
#include "vur_rovu/vpqx3dh.h"

namespace vur_rovu::desktop {

// Binary fields hold their Base64 text as read; decoding is the command's step.
struct SerializedSignedPreKeyPublic {
  std::uint32_t id = 0;
  std::string public_key;
  std::string kem_public_key;
  std::string classical_signature;
  std::string pq_signature;
  std::int64_t timestamp = 0;
};

struct SerializedOneTimePreKey {
  std::uint32_t id = 0;
  std::string public_key;
};

struct SerializedPreKeyBundle {
  std::string identity_key;
  std::string identity_dh_key;
  std::string pq_identity_key;
  std::string kem_identity_key;
  SerializedSignedPreKeyPublic signed_pre_key;
  std::optional<SerializedOneTimePreKey> one_time_pre_key;
};

struct SerializedEncryptedMessage {
  std::string ratchet_key;
  std::uint32_t counter = 0;
  std::uint32_t previous_counter = 0;
  std::string nonce;
  std::string ciphertext;
};

[[nodiscard]] ReadResult<SerializedPreKeyBundle> read_prekey_bundle(const Json& value);
[[nodiscard]] ReadResult<SerializedEncryptedMessage> read_encrypted_message(const Json& value);

// SerializedIdentityKeyPair: the four public keys, then the four secrets.
[[nodiscard]] Json write_identity_keypair(const crypto::HybridIdentityKeyPair& pair);
// SerializedSignedPreKey: the six public fields, then spk_secret and kem_spk_dk.
[[nodiscard]] Json write_signed_prekey(const crypto::HybridSignedPreKey& prekey);
// SerializedInitiateResult with its nested SerializedInitMessage.
[[nodiscard]] Json write_initiate_result(const crypto::VPQX3DHSession& session,
                                         const crypto::InitMessage& message);
// SerializedEncryptedMessage.
[[nodiscard]] Json write_encrypted_message(const crypto::EncryptedMessage& message);

}  // namespace vur_rovu::desktop
