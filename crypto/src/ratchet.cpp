/*
 * Runs a double ratchet over X25519. An HKDF root step turns each Diffie-Hellman output into chain
 * keys, and a hash step turns chain keys into per-message keys for Ascon, with the serialized
 * header as associated data. Alice starts with a sending chain; Bob has none until his first
 * decrypt performs a ratchet step. decrypt tries stored skipped keys first, otherwise it updates
 * the live state and rolls back if authentication fails.
 */
#include "vur_rovu/ratchet.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "hkdf.h"
#include "sha2.h"
#include "vur_rovu/ascon.h"
#include "vur_rovu/random.h"
#include "x25519.h"

namespace vur_rovu::crypto {
namespace {

using Key = Secret<32>;

// The info string binds root-key derivation to this protocol.
constexpr std::string_view kRootInfo = "VurRovu_TripleRatchet_v1";
// Distinct one-byte inputs separate the message key from the next chain key, even though both are
// hashed from the same chain key.
constexpr std::uint8_t kMessageKeyByte = 0x01;
constexpr std::uint8_t kChainKeyByte = 0x02;

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// KDF_RK: HKDF-SHA256 with the root key as salt; output 0-31 is the new root key, 32-63
// the new chain key.
void kdf_rk(Key& root_key, Key& chain_key, std::span<const std::uint8_t, 32> dh_output) {
  Secret<64> okm;
  // The root key acts as HKDF salt and the Diffie-Hellman output as input keying material.
  if (!hkdf_sha256(okm.span(), root_key.span(), dh_output, as_bytes(kRootInfo))) {
    std::abort();  // 64 bytes is always within the HKDF limit
  }
  std::copy_n(okm.data(), 32, root_key.data());
  std::copy_n(okm.data() + 32, 32, chain_key.data());
}

// KDF_CK: plain SHA-256 over the chain key and one byte; no HMAC.
void kdf_ck(Key& chain_key, Key& message_key) {
  Key next;
  // Both hashes read the old chain key, which is replaced only after both outputs exist.
  sha256(message_key.span(), {chain_key.span(), {&kMessageKeyByte, 1}});
  sha256(next.span(), {chain_key.span(), {&kChainKeyByte, 1}});
  chain_key = next;
}

std::span<const std::uint8_t, kAsconKeyLen> cipher_key(const Key& message_key) {
  // Only the first half keys the cipher; the second half is unused.
  return std::span<const std::uint8_t, kAsconKeyLen>(message_key.data(), kAsconKeyLen);
}

Result<std::vector<std::uint8_t>> open(const Key& message_key, const EncryptedMessage& message) {
  // The header must be serialized exactly as in encrypt, so that the tag covers the ratchet key
  // and both counters.
  const std::string ad = message.header.associated_data();
  return AsconCipher::decrypt(cipher_key(message_key), message.nonce, message.ciphertext,
                              as_bytes(ad));
}

}  // namespace

// For counter 5 and previous_counter 3, the text ends with ],"counter":5,"previous_counter":3}.
// The reserve is only a capacity hint.
std::string MessageHeader::associated_data() const {
  std::string out;
  out.reserve(196);
  out += R"({"ratchet_key":[)";
  for (std::size_t i = 0; i < ratchet_key.size(); ++i) {
    if (i != 0) out += ',';
    out += std::to_string(ratchet_key[i]);
  }
  out += R"(],"counter":)";
  out += std::to_string(counter);
  out += R"(,"previous_counter":)";
  out += std::to_string(previous_counter);
  out += '}';
  return out;
}

// Alice draws a fresh ratchet key pair and runs one root step with Bob's ratchet key to get a
// sending chain. She records that key as the peer key, so Bob's first reply under a new key
// triggers a step.
TripleRatchet TripleRatchet::initialize_alice(
    std::span<const std::uint8_t, 32> shared_secret,
    std::span<const std::uint8_t, kRatchetKeyLen> their_ratchet_public_key,
    std::span<const std::uint8_t> their_kem_key) {
  TripleRatchet session;
  ChainState& s = session.state_;
  random_bytes(s.own_ratchet_secret.span());
  const X25519Key own(s.own_ratchet_secret.span());
  own.public_key(s.own_ratchet_public);
  Key dh;
  own.agree(dh.span(), their_ratchet_public_key);
  // The root key must be set before kdf_rk, which reads it as salt and then overwrites it.
  s.root_key = Key(shared_secret);
  Key chain_key;
  kdf_rk(s.root_key, chain_key, dh.span());
  s.sending_chain_key = chain_key;
  s.peer_ratchet_key.emplace();
  std::copy(their_ratchet_public_key.begin(), their_ratchet_public_key.end(),
            s.peer_ratchet_key->begin());
  session.peer_kem_key_.emplace(their_kem_key.begin(), their_kem_key.end());
  return session;
}

TripleRatchet TripleRatchet::initialize_bob(
    std::span<const std::uint8_t, 32> shared_secret,
    std::span<const std::uint8_t, kRatchetKeyLen> our_spk_secret,
    std::span<const std::uint8_t> /*our_kem_decapsulation_key*/) {
  // The ratchet has no post-quantum step, so the decapsulation key is not needed.
  TripleRatchet session;
  ChainState& s = session.state_;
  // Bob's signed pre-key secret becomes his first ratchet secret, matching the key Alice agreed
  // with. He has no chain yet.
  s.root_key = Key(shared_secret);
  s.own_ratchet_secret = Key(our_spk_secret);
  x25519_public_key(s.own_ratchet_public, s.own_ratchet_secret.span());
  return session;
}

Result<EncryptedMessage> TripleRatchet::encrypt(std::span<const std::uint8_t> plaintext) {
  ChainState& s = state_;
  if (!s.sending_chain_key) {
    return tl::unexpected(
        Error::crypto("No sending chain: a responder can encrypt only after its first decrypt"));
  }
  Key message_key;
  // Each message consumes a new key from the chain. The counter is read before the increment, so
  // the first message on a chain carries 0.
  kdf_ck(*s.sending_chain_key, message_key);
  EncryptedMessage message;
  message.header.ratchet_key = s.own_ratchet_public;
  message.header.counter = s.sent_count;
  message.header.previous_counter = s.previous_chain_length;
  s.sent_count += 1;
  const std::string ad = message.header.associated_data();
  auto sealed = AsconCipher::encrypt(cipher_key(message_key), plaintext, as_bytes(ad));
  if (!sealed) return tl::unexpected(std::move(sealed.error()));
  message.ciphertext = std::move(sealed->first);
  message.nonce = sealed->second;
  return message;
}

Result<std::vector<std::uint8_t>> TripleRatchet::decrypt(const EncryptedMessage& message) {
  const MessageHeader& h = message.header;
  // A stored key is consumed only once its message authenticates.
  for (auto it = skipped_.begin(); it != skipped_.end(); ++it) {
    // A stored key matches only on both the counter and the ratchet key it was derived under.
    if (it->counter == h.counter && it->ratchet_key == h.ratchet_key) {
      auto plaintext = open(it->message_key, message);
      // Erasing only on success means a forged message cannot destroy a key still owed to a real
      // one.
      if (plaintext) skipped_.erase(it);
      return plaintext;
    }
  }
  // Everything else may change the chains and append skipped keys: work on the live state
  // and put the old one back if the message does not authenticate.
  const ChainState saved = state_;
  const std::size_t skipped_before = skipped_.size();
  auto plaintext = decrypt_with_new_key(message);
  if (!plaintext) {
    state_ = saved;
    // push_back only appends, so removing the tail drops exactly the keys stored during this
    // failed attempt.
    skipped_.erase(skipped_.begin() + static_cast<std::ptrdiff_t>(skipped_before), skipped_.end());
  }
  return plaintext;
}

Result<std::vector<std::uint8_t>> TripleRatchet::decrypt_with_new_key(
    const EncryptedMessage& message) {
  const MessageHeader& h = message.header;
  ChainState& s = state_;
  // On a new peer key, the rest of the current receiving chain is first stored up to
  // previous_counter, and then the ratchet steps.
  if (!s.peer_ratchet_key || *s.peer_ratchet_key != h.ratchet_key) {
    if (auto skipped = skip_message_keys(h.previous_counter); !skipped) {
      return tl::unexpected(std::move(skipped.error()));
    }
    dh_ratchet_step(h.ratchet_key);
  }
  // This is reached, for example, when Alice gets a message still under Bob's pre-key, for which
  // she holds no receiving chain.
  if (!s.receiving_chain_key) {
    return tl::unexpected(Error::crypto("No receiving chain for this ratchet key"));
  }
  // With received_count 2 and counter 5, keys 2, 3 and 4 are stored, key 5 opens the message, and
  // received_count ends at 6.
  if (auto skipped = skip_message_keys(h.counter); !skipped) {
    return tl::unexpected(std::move(skipped.error()));
  }
  Key message_key;
  kdf_ck(*s.receiving_chain_key, message_key);
  s.received_count += 1;
  return open(message_key, message);
}

Status TripleRatchet::skip_message_keys(std::uint32_t until) {
  ChainState& s = state_;
  // An older counter that is not stored is not skipped. The next chain key is then tried,
  // authentication fails, and decrypt rolls back.
  if (!s.receiving_chain_key || until <= s.received_count) return {};
  // 64-bit arithmetic: a counter near 2^32 must not wrap past the limit.
  const std::uint64_t wanted = std::uint64_t{until} - s.received_count;
  // The limit counts keys already stored plus the new ones.
  if (std::uint64_t{skipped_.size()} + wanted > kMaxSkip) {
    return tl::unexpected(Error::crypto("Too many skipped message keys"));
  }
  while (s.received_count < until) {
    SkippedKey entry;
    entry.ratchet_key = *s.peer_ratchet_key;
    kdf_ck(*s.receiving_chain_key, entry.message_key);
    entry.counter = s.received_count;
    s.received_count += 1;
    skipped_.push_back(std::move(entry));
  }
  return {};
}

// Two root steps run here. The old own secret with the new peer key yields the receiving chain,
// and a fresh own key pair yields the sending chain. previous_chain_length tells the peer how many
// messages the old sending chain carried.
void TripleRatchet::dh_ratchet_step(const std::array<std::uint8_t, kRatchetKeyLen>& their_key) {
  ChainState& s = state_;
  s.previous_chain_length = s.sent_count;
  s.peer_ratchet_key = their_key;

  Key dh;
  Key chain_key;
  x25519(dh.span(), s.own_ratchet_secret.span(), their_key);
  kdf_rk(s.root_key, chain_key, dh.span());
  s.receiving_chain_key = chain_key;
  s.received_count = 0;

  Key new_secret;
  random_bytes(new_secret.span());
  const X25519Key own(new_secret.span());
  own.agree(dh.span(), their_key);
  kdf_rk(s.root_key, chain_key, dh.span());
  s.sending_chain_key = chain_key;
  s.own_ratchet_secret = new_secret;  // overwrites the old secret
  own.public_key(s.own_ratchet_public);
  s.sent_count = 0;
}

}  // namespace vur_rovu::crypto
