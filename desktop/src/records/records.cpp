/*
 * Converts between the engine's key and message types and their JSON IPC forms. Reading goes
 * through per-record field tables. Each entry pairs a key with a function that reads one JSON
 * value into one member, and read_record applies a table to a JSON value under a record name used
 * in its errors. Binary values stay as Base64 text when read and are Base64-encoded from bytes
 * when written. Writers build plain objects straight from the engine types, including secret key
 * material for key pairs and signed prekeys.
 */
#include "records.hpp"

#include <array>
#include <span>

#include "vur_rovu/base/base64.hpp"

namespace vur_rovu::desktop {
namespace {

// Moves a successful read into the target member and returns success; on error the target is left
// untouched and the error is passed on.
template <class T>
ReadResult<void> store(ReadResult<T> read, T& into) {
  if (!read) return tl::unexpected(std::move(read.error()));
  into = std::move(*read);
  return {};
}

// The member pointer is a template argument, so each instantiation is a plain function that fits
// the table's reader slot for one specific member; u32_field and i64_field below do the same for
// numbers.
template <class R, std::string R::*M>
ReadResult<void> text_field(const Json& value, R& out) {
  return store(read_string(value), out.*M);
}
template <class R, std::uint32_t R::*M>
ReadResult<void> u32_field(const Json& value, R& out) {
  return store(read_u32(value), out.*M);
}
template <class R, std::int64_t R::*M>
ReadResult<void> i64_field(const Json& value, R& out) {
  return store(read_i64(value), out.*M);
}

using Spk = SerializedSignedPreKeyPublic;
// Entries follow the struct's declaration order. The second member is false for every field here;
// in this file it is true only for the bundle's one_time_pre_key.
const std::array<RecordField<Spk>, 6> kSignedPreKeyFields = {{
    {"id", false, &u32_field<Spk, &Spk::id>},
    {"public_key", false, &text_field<Spk, &Spk::public_key>},
    {"kem_public_key", false, &text_field<Spk, &Spk::kem_public_key>},
    {"classical_signature", false, &text_field<Spk, &Spk::classical_signature>},
    {"pq_signature", false, &text_field<Spk, &Spk::pq_signature>},
    {"timestamp", false, &i64_field<Spk, &Spk::timestamp>},
}};

using Opk = SerializedOneTimePreKey;
const std::array<RecordField<Opk>, 2> kOneTimePreKeyFields = {{
    {"id", false, &u32_field<Opk, &Opk::id>},
    {"public_key", false, &text_field<Opk, &Opk::public_key>},
}};

// Also serves as the nested reader for signed_prekey_field, so a malformed nested signed prekey
// fails the whole bundle.
ReadResult<SerializedSignedPreKeyPublic> read_signed_prekey_public(const Json& value) {
  return read_record(value, "SerializedSignedPreKeyPublic", kSignedPreKeyFields);
}

ReadResult<SerializedOneTimePreKey> read_one_time_prekey(const Json& value) {
  return read_record(value, "SerializedOneTimePreKey", kOneTimePreKeyFields);
}

ReadResult<void> signed_prekey_field(const Json& value, SerializedPreKeyBundle& out) {
  return store(read_signed_prekey_public(value), out.signed_pre_key);
}

// A JSON null clears the optional and succeeds; anything else must be a complete one-time prekey
// record, and a failed read leaves the optional as it was.
ReadResult<void> one_time_prekey_field(const Json& value, SerializedPreKeyBundle& out) {
  if (value.is_null()) {
    out.one_time_pre_key.reset();
    return {};
  }
  auto read = read_one_time_prekey(value);
  if (!read) return tl::unexpected(std::move(read.error()));
  out.one_time_pre_key = std::move(*read);
  return {};
}

using Bundle = SerializedPreKeyBundle;
// The two nested records use the hand-written readers above rather than the member templates,
// since they call read_record themselves or accept null.
const std::array<RecordField<Bundle>, 6> kBundleFields = {{
    {"identity_key", false, &text_field<Bundle, &Bundle::identity_key>},
    {"identity_dh_key", false, &text_field<Bundle, &Bundle::identity_dh_key>},
    {"pq_identity_key", false, &text_field<Bundle, &Bundle::pq_identity_key>},
    {"kem_identity_key", false, &text_field<Bundle, &Bundle::kem_identity_key>},
    {"signed_pre_key", false, &signed_prekey_field},
    {"one_time_pre_key", true, &one_time_prekey_field},
}};

using Msg = SerializedEncryptedMessage;
const std::array<RecordField<Msg>, 5> kEncryptedMessageFields = {{
    {"ratchet_key", false, &text_field<Msg, &Msg::ratchet_key>},
    {"counter", false, &u32_field<Msg, &Msg::counter>},
    {"previous_counter", false, &u32_field<Msg, &Msg::previous_counter>},
    {"nonce", false, &text_field<Msg, &Msg::nonce>},
    {"ciphertext", false, &text_field<Msg, &Msg::ciphertext>},
}};

// One span overload encodes every byte field and every secret's byte view the same way.
std::string b64(std::span<const std::uint8_t> bytes) { return base::base64_encode(bytes); }

}  // namespace

ReadResult<SerializedPreKeyBundle> read_prekey_bundle(const Json& value) {
  return read_record(value, "SerializedPreKeyBundle", kBundleFields);
}

ReadResult<SerializedEncryptedMessage> read_encrypted_message(const Json& value) {
  return read_record(value, "SerializedEncryptedMessage", kEncryptedMessageFields);
}

// Writes the four public keys, then the four secret keys, all as Base64, so the result carries
// private key material in plain text form.
Json write_identity_keypair(const crypto::HybridIdentityKeyPair& pair) {
  Json out = Json::object();
  out["identity_key"] = b64(pair.identity_key());
  out["dh_public_key"] = b64(pair.dh_public_key());
  out["pq_verifying_key"] = b64(pair.pq_verifying_key());
  out["kem_encapsulation_key"] = b64(pair.kem_encapsulation_key());
  out["signing_key"] = b64(pair.signing_key());
  out["dh_secret_key"] = b64(pair.dh_secret_key());
  out["pq_signing_key"] = b64(pair.pq_signing_key());
  out["kem_decapsulation_key"] = b64(pair.kem_decapsulation_key());
  return out;
}

Json write_signed_prekey(const crypto::HybridSignedPreKey& prekey) {
  Json out = Json::object();
  out["id"] = prekey.id;
  out["public_key"] = b64(prekey.public_key);
  out["kem_public_key"] = b64(prekey.kem_public_key);
  out["classical_signature"] = b64(prekey.classical_signature);
  out["pq_signature"] = b64(prekey.pq_signature);
  out["timestamp"] = prekey.timestamp;
  // The prekey's two secrets are included, Base64-encoded from their byte views.
  out["spk_secret"] = b64(prekey.spk_secret.span());
  out["kem_spk_dk"] = b64(prekey.kem_spk_dk.span());
  return out;
}

Json write_initiate_result(const crypto::VPQX3DHSession& session,
                           const crypto::InitMessage& message) {
  Json init = Json::object();
  init["identity_key"] = b64(message.identity_key);
  init["identity_dh_key"] = b64(message.identity_dh_key);
  init["pq_identity_key"] = b64(message.pq_identity_key);
  init["ephemeral_key"] = b64(message.ephemeral_key);
  init["kem_ciphertext"] = b64(message.kem_ciphertext);
  // An absent one-time prekey id is written as JSON null rather than left out, so the key is
  // always present.
  init["used_one_time_prekey_id"] =
      message.used_one_time_prekey_id ? Json(*message.used_one_time_prekey_id) : Json(nullptr);
  init["signed_prekey_id"] = message.signed_prekey_id;
  // The version goes out as its wire byte, a number, not as text.
  init["version"] = crypto::to_wire_byte(message.version);
  Json out = Json::object();
  // The session's shared secret sits at the top level beside the init message, as Base64.
  out["shared_secret"] = b64(session.shared_secret.span());
  out["init_message"] = std::move(init);
  return out;
}

Json write_encrypted_message(const crypto::EncryptedMessage& message) {
  Json out = Json::object();
  out["ratchet_key"] = b64(message.header.ratchet_key);
  out["counter"] = message.header.counter;
  out["previous_counter"] = message.header.previous_counter;
  out["nonce"] = b64(message.nonce);
  out["ciphertext"] = b64(message.ciphertext);
  return out;
}

}  // namespace vur_rovu::desktop
