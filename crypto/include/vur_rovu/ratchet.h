// The Triple Ratchet: one message session with one peer device. Symmetric chains give every
// message its own key, an X25519 ratchet replaces both chains whenever the peer shows a new
// ratchet key, and Ascon-AEAD128 encrypts each message with its header as associated data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vur_rovu/errors.h"
#include "vur_rovu/secret.h"

namespace vur_rovu::crypto {

inline constexpr std::size_t kRatchetKeyLen = 32;
inline constexpr std::size_t kRatchetNonceLen = 16;
inline constexpr std::size_t kMaxSkip = 1000;

struct MessageHeader {
  std::array<std::uint8_t, kRatchetKeyLen> ratchet_key{};  // sender's ratchet public key
  std::uint32_t counter = 0;           // number in the sender's current sending chain
  std::uint32_t previous_counter = 0;  // length of the sender's previous sending chain

  // The associated data both sides authenticate: compact JSON with the members ratchet_key
  // (an array of 32 integers), counter and previous_counter, in that order, e.g.
  // {"ratchet_key":[0,...,0],"counter":5,"previous_counter":0}.
  [[nodiscard]] std::string associated_data() const;

  friend bool operator==(const MessageHeader&, const MessageHeader&) = default;
};

struct EncryptedMessage {
  std::vector<std::uint8_t> ciphertext;  // encrypted plaintext followed by the 16-byte tag
  MessageHeader header;
  std::array<std::uint8_t, kRatchetNonceLen> nonce{};

  friend bool operator==(const EncryptedMessage&, const EncryptedMessage&) = default;
};

class TripleRatchet {
 public:
  // Initiator: draws its first ratchet secret and derives the first sending chain from the
  // key agreement's shared secret and the peer's signed-prekey X25519 key. The peer's KEM key
  // (any length) is kept and never used.
  [[nodiscard]] static TripleRatchet initialize_alice(
      std::span<const std::uint8_t, 32> shared_secret,
      std::span<const std::uint8_t, kRatchetKeyLen> their_ratchet_public_key,
      std::span<const std::uint8_t> their_kem_key);

  // Responder: root key = shared secret, ratchet secret = the signed-prekey secret the
  // initiator used. No chains yet: it can encrypt only after its first decrypt. The KEM
  // decapsulation key (any length) is not used or kept.
  [[nodiscard]] static TripleRatchet initialize_bob(
      std::span<const std::uint8_t, 32> shared_secret,
      std::span<const std::uint8_t, kRatchetKeyLen> our_spk_secret,
      std::span<const std::uint8_t> our_kem_decapsulation_key);

  // Fails with Crypto when there is no sending chain yet; nothing changes then.
  [[nodiscard]] Result<EncryptedMessage> encrypt(std::span<const std::uint8_t> plaintext);

  // Fails with Crypto "Too many skipped message keys", Crypto when the message needs a
  // receiving chain the session cannot have, or the cipher's Decryption errors. A failed
  // decrypt leaves the session exactly as it was, so a forged, replayed or garbled message
  // cannot disturb it.
  [[nodiscard]] Result<std::vector<std::uint8_t>> decrypt(const EncryptedMessage& message);

  // Messages encrypted in the current sending chain (the next message's counter).
  [[nodiscard]] std::uint32_t sent_count() const noexcept { return state_.sent_count; }
  // Message keys derived in the current receiving chain, skipped ones included.
  [[nodiscard]] std::uint32_t received_count() const noexcept { return state_.received_count; }
  [[nodiscard]] std::uint32_t previous_chain_length() const noexcept {
    return state_.previous_chain_length;
  }
  [[nodiscard]] std::size_t skipped_key_count() const noexcept { return skipped_.size(); }
  [[nodiscard]] bool can_encrypt() const noexcept { return state_.sending_chain_key.has_value(); }
  // The ratchet public key the next encrypted message carries.
  [[nodiscard]] std::span<const std::uint8_t, kRatchetKeyLen> ratchet_public_key() const noexcept {
    return state_.own_ratchet_public;
  }
  [[nodiscard]] const std::optional<std::vector<std::uint8_t>>& peer_kem_key() const noexcept {
    return peer_kem_key_;
  }

  TripleRatchet(TripleRatchet&&) noexcept = default;
  TripleRatchet& operator=(TripleRatchet&&) noexcept = default;
  TripleRatchet(const TripleRatchet&) = delete;
  TripleRatchet& operator=(const TripleRatchet&) = delete;
  ~TripleRatchet() = default;

 private:
  using Key = Secret<32>;

  // Everything a decrypt may change apart from the skipped list, so that a failed decrypt
  // can be undone by restoring one copy and truncating the list.
  struct ChainState {
    Key root_key;
    std::optional<Key> sending_chain_key;
    std::optional<Key> receiving_chain_key;
    Key own_ratchet_secret;  // as drawn; clamped only inside X25519
    std::array<std::uint8_t, kRatchetKeyLen> own_ratchet_public{};
    std::optional<std::array<std::uint8_t, kRatchetKeyLen>> peer_ratchet_key;
    std::uint32_t sent_count = 0;
    std::uint32_t received_count = 0;
    std::uint32_t previous_chain_length = 0;
  };

  struct SkippedKey {
    std::array<std::uint8_t, kRatchetKeyLen> ratchet_key{};
    Key message_key;
    std::uint32_t counter = 0;
  };

  TripleRatchet() = default;

  [[nodiscard]] Status skip_message_keys(std::uint32_t until);
  void dh_ratchet_step(const std::array<std::uint8_t, kRatchetKeyLen>& their_key);
  [[nodiscard]] Result<std::vector<std::uint8_t>> decrypt_with_new_key(
      const EncryptedMessage& message);

  ChainState state_;
  std::vector<SkippedKey> skipped_;  // oldest first
  std::optional<std::vector<std::uint8_t>> peer_kem_key_;
};

}  // namespace vur_rovu::crypto
