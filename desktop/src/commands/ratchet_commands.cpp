/*
 * Runs the ratchet commands over the per-peer session store: two open a session as initiator or
 * responder from Base64 arguments, and two encrypt or decrypt one message under an existing
 * session. Every handler reads and checks its arguments first and takes the store lock only for
 * the lookup, the swap or the engine call. Decoded key material goes into SecretBytes, and the
 * decoder's plain copy is wiped. peer_device_id and no_session_text are shared with the session
 * commands, so the id limit and the missing-session text are the same everywhere.
 */
#include "ratchet_commands.hpp"

#include <cstdint>
#include <span>
#include <vector>

#include "../records/records.hpp"
#include "vur_rovu/base/base64.hpp"
#include "vur_rovu/desktop/log.hpp"
#include "vur_rovu/desktop/utf8.hpp"
#include "vur_rovu/ratchet.h"
#include "vur_rovu/secret.h"
#include "vur_rovu/shell/caller_text.hpp"

namespace vur_rovu::desktop {
namespace {

// Decoded key bytes, wiped when they go out of scope (the decoder's buffer at once).
tl::expected<crypto::SecretBytes, std::string> decode(std::string_view text) {
  auto decoded = base::base64_decode_text(text);
  if (!decoded) return tl::unexpected(std::move(decoded.error()));
  // The bytes are copied into the wiping container before the plain buffer is cleared, so the only
  // copy that lives past this call is one that wipes itself.
  crypto::SecretBytes bytes(*decoded);
  crypto::secure_wipe(*decoded);
  return bytes;
}

// Selects the argument names, the key-length error, the log line and which engine initialiser
// runs.
enum class Role { kAlice, kBob };

struct InitTexts {
  std::string_view key_arg;
  std::string_view kem_arg;
  std::string_view key_length;
  std::string_view logged;
};

// Alice reads theirSpkB64 and theirKemEkB64, and Bob reads ourSpkSecretB64 and ourKemSpkDkB64.
// Both also read sharedSecretB64 and peerDeviceId.
constexpr InitTexts texts_for(Role role) {
  return role == Role::kAlice
             ? InitTexts{"theirSpkB64", "theirKemEkB64", "SPK must be 32 bytes",
                         "Triple Ratchet session initialized (Alice/initiator)"}
             : InitTexts{"ourSpkSecretB64", "ourKemSpkDkB64", "SPK secret must be 32 bytes",
                         "Triple Ratchet session initialized (Bob/responder)"};
}

// Arguments are read in a fixed order: peer id, shared secret, key, then KEM. The first one that
// is missing or malformed is the one reported.
asio::awaitable<CommandAnswer> init_ratchet(CommandCall& call, Role role) {
  const InitTexts texts = texts_for(role);
  const auto state = call.state();
  const auto peer = peer_device_id(call);
  if (!peer) co_return fail(peer.error());
  const auto secret_b64 = call.text("sharedSecretB64");
  if (!secret_b64) co_return fail(secret_b64.error());
  const auto key_b64 = call.text(texts.key_arg);
  if (!key_b64) co_return fail(key_b64.error());
  const auto kem_b64 = call.text(texts.kem_arg);
  if (!kem_b64) co_return fail(kem_b64.error());

  // Everything up to the engine's initialisation runs before the lock, so a bad argument never
  // waits for the store or touches it.
  auto secret = decode(*secret_b64);
  if (!secret) co_return fail(std::move(secret.error()));
  // Only an exact length passes. For example, 44 Base64 characters with one '=' decode to 32
  // bytes, and 48 characters decode to 36 and are refused.
  if (secret->size() != 32) co_return fail("Shared secret must be 32 bytes");
  auto key = decode(*key_b64);
  if (!key) co_return fail(std::move(key.error()));
  if (key->size() != 32) co_return fail(std::string(texts.key_length));
  auto kem = decode(*kem_b64);
  // The KEM key's length is not checked here; whatever length decoded is passed on as kem->span().
  if (!kem) co_return fail(std::move(kem.error()));

  // The fixed-extent spans rely on the two size checks above. Building them before those checks
  // could cover past the end of a shorter buffer.
  const std::span<const std::uint8_t, 32> secret_span(secret->data(), 32);
  const std::span<const std::uint8_t, 32> key_span(key->data(), 32);
  crypto::TripleRatchet session =
      role == Role::kAlice
          ? crypto::TripleRatchet::initialize_alice(secret_span, key_span, kem->span())
          : crypto::TripleRatchet::initialize_bob(secret_span, key_span, kem->span());
  {
    // The session is built before the lock, so the store is held only long enough to replace one
    // entry.
    auto sessions = co_await state->sessions.lock();
    // Erasing first releases (and so wipes) a replaced session at once.
    sessions->erase(*peer);
    sessions->emplace(*peer, std::move(session));
  }
  // Logged after the lock is released. A successful initialisation answers JSON null.
  log_info(texts.logged, {{"peer", *peer}});
  co_return Json(nullptr);
}

// The engine's message from the record: lengths checked in their fixed order.
tl::expected<crypto::EncryptedMessage, std::string> decode_message(
    const SerializedEncryptedMessage& in) {
  // Fields are checked in order: ratchet key, nonce, ciphertext. The output is filled only after
  // all three decode, so a failure never hands back a partly filled message. The std::copy calls
  // into the header arrays depend on the length checks.
  crypto::EncryptedMessage out;
  auto ratchet_key = base::base64_decode_text(in.ratchet_key);
  if (!ratchet_key) return tl::unexpected(std::move(ratchet_key.error()));
  if (ratchet_key->size() != crypto::kRatchetKeyLen) {
    return tl::unexpected(std::string("Ratchet key must be 32 bytes"));
  }
  auto nonce = base::base64_decode_text(in.nonce);
  if (!nonce) return tl::unexpected(std::move(nonce.error()));
  if (nonce->size() != crypto::kRatchetNonceLen) {
    return tl::unexpected(std::string("Nonce must be 16 bytes"));
  }
  auto ciphertext = base::base64_decode_text(in.ciphertext);
  if (!ciphertext) return tl::unexpected(std::move(ciphertext.error()));
  std::copy(ratchet_key->begin(), ratchet_key->end(), out.header.ratchet_key.begin());
  // The counters are taken from the record unchecked.
  out.header.counter = in.counter;
  out.header.previous_counter = in.previous_counter;
  std::copy(nonce->begin(), nonce->end(), out.nonce.begin());
  out.ciphertext = std::move(*ciphertext);
  return out;
}

}  // namespace

// A missing argument passes its own error through. Exactly 256 bytes is accepted. A 300-byte id
// answers "peerDeviceId too long: 300 bytes (at most 256)".
ArgResult<std::string> peer_device_id(const CommandCall& call) {
  auto peer = call.text("peerDeviceId");
  if (peer && peer->size() > kPeerDeviceIdMaxBytes) {
    return tl::unexpected("peerDeviceId too long: " + std::to_string(peer->size()) +
                          " bytes (at most " + std::to_string(kPeerDeviceIdMaxBytes) + ")");
  }
  return peer;
}

std::string no_session_text(std::string_view peer) {
  return std::string(kNoSessionForPeer) + shell::quoted_caller_text(peer);
}

// Both wrappers exist only to give the command table one plain function per role.
asio::awaitable<CommandAnswer> init_ratchet_alice(CommandCall& call) {
  co_return co_await init_ratchet(call, Role::kAlice);
}

asio::awaitable<CommandAnswer> init_ratchet_bob(CommandCall& call) {
  co_return co_await init_ratchet(call, Role::kBob);
}

// The plaintext string's bytes are viewed as uint8 without a copy. The whole encryption runs under
// the store lock, so two calls for the same peer take turns on the session's state.
asio::awaitable<CommandAnswer> encrypt_message(CommandCall& call) {
  const auto state = call.state();
  const auto peer = peer_device_id(call);
  if (!peer) co_return fail(peer.error());
  const auto plaintext = call.text("plaintext");
  if (!plaintext) co_return fail(plaintext.error());
  Json answer;
  {
    auto sessions = co_await state->sessions.lock();
    const auto found = sessions->find(*peer);
    // A missing session is refused before the plaintext is touched.
    if (found == sessions->end()) co_return fail(no_session_text(*peer));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(plaintext->data());
    auto message = found->second.encrypt(std::span<const std::uint8_t>(bytes, plaintext->size()));
    if (!message) co_return fail(message.error().to_string());
    answer = write_encrypted_message(*message);
  }
  co_return answer;
}

// The message record is parsed before the lock but decoded after the session lookup. A malformed
// message for an unknown peer therefore answers with the no-session text, not the decoding error.
asio::awaitable<CommandAnswer> decrypt_message(CommandCall& call) {
  const auto state = call.state();
  const auto peer = peer_device_id(call);
  if (!peer) co_return fail(peer.error());
  const auto encrypted = call.record("encrypted", &read_encrypted_message);
  if (!encrypted) co_return fail(encrypted.error());
  std::string text;
  {
    auto sessions = co_await state->sessions.lock();
    const auto found = sessions->find(*peer);
    if (found == sessions->end()) co_return fail(no_session_text(*peer));
    auto message = decode_message(*encrypted);
    if (!message) co_return fail(std::move(message.error()));
    // The engine's decrypt is all-or-nothing: a refused message leaves the session as it was.
    auto plaintext = found->second.decrypt(*message);
    if (!plaintext) co_return fail(plaintext.error().to_string());
    auto checked = utf8_to_string(*plaintext);
    // The wipe comes before the UTF-8 result is checked, so the raw plaintext is cleared on both
    // the success path and the refusal path.
    crypto::secure_wipe(*plaintext);
    if (!checked) co_return fail(std::move(checked.error()));
    text = std::move(*checked);
  }
  co_return Json(std::move(text));
}

}  // namespace vur_rovu::desktop
