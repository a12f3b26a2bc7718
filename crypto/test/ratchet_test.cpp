/*
 * Exercises TripleRatchet sessions end to end. make_pair builds an initiator, Alice, and a
 * responder, Bob, from one fixed shared secret and Bob's fixed prekey pair, and seal, open_ok and
 * open_error turn each encrypt or decrypt into a gtest expectation. The tests cover header
 * associated data, in-order and out-of-order delivery, new chains on each new ratchet key, the
 * 1000-key skip limit, replay and tampering. Where sessions must match byte for byte,
 * SeededRandomSource and ScopedRandomSource make every random draw repeatable.
 * RandomNetworkProperty then drives both parties through random reordering, loss, duplication and
 * forgery.
 */
#include "vur_rovu/ratchet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "test_util.h"
#include "vur_rovu/random.h"
#include "x25519.h"

namespace vur_rovu::crypto {
namespace {

using test::Bytes;
using test::SeededRandomSource;

// Byte i is 0xA0 + i, so the bytes run from 0xA0 to 0xBF. Both parties start from this one value.
const std::array<std::uint8_t, 32> kSharedSecret = [] {
  std::array<std::uint8_t, 32> s{};
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint8_t>(0xA0 + i);
  return s;
}();
// As drawn, so not clamped: clamping happens inside X25519.
const std::array<std::uint8_t, 32> kBobSpkSecret = [] {
  // The product wraps at 256, so byte 15 is 0x11 * 16 = 0x110, which is truncated to 0x10.
  std::array<std::uint8_t, 32> s{};
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint8_t>(0x11 * (i + 1));
  return s;
}();

// Recomputed from the fixed secret on each call, so every call returns the same key. Alice is
// given it as Bob's first ratchet key.
std::array<std::uint8_t, 32> bob_spk_public() {
  std::array<std::uint8_t, 32> pub{};
  x25519_public_key(pub, kBobSpkSecret);
  return pub;
}

// Copies the characters byte for byte with no encoding; as_text does the reverse.
Bytes text(const std::string& s) { return {s.begin(), s.end()}; }

std::string as_text(const Bytes& b) { return {b.begin(), b.end()}; }

struct Pair {
  TripleRatchet alice;
  TripleRatchet bob;
};

// Braced initialisation runs left to right, so Alice's initializer draws from the current random
// source before Bob's. Every other input is a constant, so two pairs can differ only through those
// draws.
Pair make_pair() {
  const Bytes kem_key(1184, 0x42);
  return {TripleRatchet::initialize_alice(kSharedSecret, bob_spk_public(), kem_key),
          TripleRatchet::initialize_bob(kSharedSecret, kBobSpkSecret, Bytes(64, 0x24))};
}

// On failure the expectation records the error text, and an empty message is returned so that the
// test carries on instead of crashing.
EncryptedMessage seal(TripleRatchet& session, const std::string& plaintext) {
  auto m = session.encrypt(text(plaintext));
  EXPECT_TRUE(m.has_value()) << (m ? "" : m.error().to_string());
  return m ? std::move(*m) : EncryptedMessage{};
}

// Returns empty text on failure, which also fails any comparison with a non-empty expected
// plaintext.
std::string open_ok(TripleRatchet& session, const EncryptedMessage& m) {
  auto p = session.decrypt(m);
  EXPECT_TRUE(p.has_value()) << (p ? "" : p.error().to_string());
  return p ? as_text(*p) : std::string{};
}

// Returns the error's full text so that tests can compare it exactly; a decrypt that succeeds
// yields an empty string and a failed expectation.
std::string open_error(TripleRatchet& session, const EncryptedMessage& m) {
  auto p = session.decrypt(m);
  EXPECT_FALSE(p.has_value()) << "decrypted unexpectedly";
  return p ? std::string{} : p.error().to_string();
}

// Tests compare whole error strings, so these must match Error::to_string exactly.
const std::string kAuthFailed = "Decryption failed: Ascon-AEAD128 authentication failed";
const std::string kTooMany = "Crypto error: Too many skipped message keys";

// The associated data is the header as JSON with no spaces, in the key order ratchet_key, counter,
// previous_counter, with the key written as 32 decimal numbers.
TEST(MessageHeader, AssociatedDataIsCompactJson) {
  MessageHeader zero;
  zero.counter = 5;
  std::string zeros;
  for (int i = 0; i < 32; ++i) zeros += i == 0 ? "0" : ",0";
  EXPECT_EQ(zero.associated_data(),
            R"({"ratchet_key":[)" + zeros + R"(],"counter":5,"previous_counter":0})");
  // 114 = 16 characters up to the bracket, plus 63 for thirty-two zeros and 31 commas, plus 35 for
  // the rest.
  EXPECT_EQ(zero.associated_data().size(), 114u);

  MessageHeader full;
  full.ratchet_key.fill(255);
  full.counter = 4294967295u;
  full.previous_counter = 4294967295u;
  std::string ffs;
  for (int i = 0; i < 32; ++i) ffs += i == 0 ? "255" : ",255";
  EXPECT_EQ(full.associated_data(), R"({"ratchet_key":[)" + ffs +
                                        R"(],"counter":4294967295,"previous_counter":4294967295})");
  // The longest possible header: the 255s take 127 characters, and two 10-digit counters bring the
  // total to 196.
  EXPECT_EQ(full.associated_data().size(), 196u);

  MessageHeader mixed;
  // i * 9 wraps at 256, so byte 29 is 261 - 256 = 5, as the expected string shows.
  for (std::size_t i = 0; i < 32; ++i) mixed.ratchet_key[i] = static_cast<std::uint8_t>(i * 9);
  mixed.counter = 10;
  mixed.previous_counter = 100;
  EXPECT_EQ(mixed.associated_data(),
            R"({"ratchet_key":[0,9,18,27,36,45,54,63,72,81,90,99,108,117,126,135,144,153,162,171,)"
            R"(180,189,198,207,216,225,234,243,252,5,14,23],"counter":10,"previous_counter":100})");
}

// Alice can encrypt at once, but Bob only after he has received a message. Each round of two
// messages and a reply moves both parties onto a new ratchet key.
TEST(TripleRatchet, ConversationInOrder) {
  auto [alice, bob] = make_pair();
  EXPECT_TRUE(alice.can_encrypt());
  EXPECT_FALSE(bob.can_encrypt());
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 2; ++i) {
      const std::string msg = "a" + std::to_string(round) + std::to_string(i);
      const auto m = seal(alice, msg);
      // The ciphertext is the plaintext plus a 16-byte tag, with no padding.
      EXPECT_EQ(m.ciphertext.size(), msg.size() + 16);
      EXPECT_EQ(open_ok(bob, m), msg);
    }
    const auto reply = seal(bob, "b" + std::to_string(round));
    EXPECT_EQ(open_ok(alice, reply), "b" + std::to_string(round));
  }
  // In-order delivery never stores a skipped key.
  EXPECT_EQ(bob.skipped_key_count(), 0u);
  EXPECT_EQ(alice.skipped_key_count(), 0u);
  // Empty plaintexts are messages too.
  EXPECT_EQ(open_ok(bob, seal(alice, "")), "");
}

// Opening counter 2 first stores the keys for counters 0 and 1, and each later open uses one of
// them up. received_count stays at 3 because opening from the stored keys does not move the chain
// forward.
TEST(TripleRatchet, OutOfOrderUsesSkippedKeys) {
  auto [alice, bob] = make_pair();
  const auto m1 = seal(alice, "one");
  const auto m2 = seal(alice, "two");
  const auto m3 = seal(alice, "three");
  EXPECT_EQ(m3.header.counter, 2u);
  EXPECT_EQ(open_ok(bob, m3), "three");
  EXPECT_EQ(bob.skipped_key_count(), 2u);
  EXPECT_EQ(bob.received_count(), 3u);
  EXPECT_EQ(open_ok(bob, m1), "one");
  EXPECT_EQ(bob.skipped_key_count(), 1u);
  EXPECT_EQ(open_ok(bob, m2), "two");
  EXPECT_EQ(bob.skipped_key_count(), 0u);
  EXPECT_EQ(bob.received_count(), 3u);
}

// After three sends Alice's counter is 3. When Bob's reply arrives she resets sent_count to 0,
// keeps 3 as previous_chain_length, and her next header carries that 3 as previous_counter.
TEST(TripleRatchet, NewRatchetKeyStartsNewChains) {
  auto [alice, bob] = make_pair();
  std::array<std::uint8_t, 32> alice_first{};
  std::copy_n(alice.ratchet_public_key().begin(), 32, alice_first.begin());
  for (const char* msg : {"1", "2", "3"}) EXPECT_EQ(open_ok(bob, seal(alice, msg)), msg);
  EXPECT_EQ(alice.sent_count(), 3u);

  const auto reply = seal(bob, "hi");
  EXPECT_EQ(reply.header.counter, 0u);
  // 0 because Bob had sent nothing on any earlier chain.
  EXPECT_EQ(reply.header.previous_counter, 0u);
  EXPECT_NE(reply.header.ratchet_key, bob_spk_public());  // Bob stepped on receipt
  EXPECT_EQ(open_ok(alice, reply), "hi");
  EXPECT_EQ(alice.sent_count(), 0u);
  EXPECT_EQ(alice.previous_chain_length(), 3u);
  EXPECT_EQ(alice.received_count(), 1u);

  const auto next = seal(alice, "again");
  EXPECT_EQ(next.header.previous_counter, 3u);
  EXPECT_EQ(next.header.counter, 0u);
  // Alice also stepped on receipt, so her new chain uses a fresh ratchet key.
  EXPECT_NE(next.header.ratchet_key, alice_first);
  EXPECT_EQ(open_ok(bob, next), "again");
}

// "late" (counter 1 of Alice's first chain) is still unread when the new chain arrives.
// previous_counter 2 tells Bob to store one key for it before stepping, so it still opens
// afterwards.
TEST(TripleRatchet, LateMessageOfAnOldChainStillOpens) {
  auto [alice, bob] = make_pair();
  const auto early = seal(alice, "early");
  const auto late = seal(alice, "late");
  EXPECT_EQ(open_ok(bob, early), "early");
  EXPECT_EQ(open_ok(alice, seal(bob, "reply")), "reply");
  const auto new_chain = seal(alice, "new chain");
  EXPECT_EQ(new_chain.header.previous_counter, 2u);
  EXPECT_EQ(open_ok(bob, new_chain), "new chain");
  EXPECT_EQ(bob.skipped_key_count(), 1u);  // "late", stored at the ratchet step
  EXPECT_EQ(open_ok(bob, late), "late");
  EXPECT_EQ(bob.skipped_key_count(), 0u);
}

// The refused encrypt fails with the Crypto kind and leaves the counters untouched.
TEST(TripleRatchet, ResponderCannotEncryptFirst) {
  auto [alice, bob] = make_pair();
  auto refused = bob.encrypt(text("too early"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), Error::Kind::kCrypto);
  EXPECT_EQ(bob.sent_count(), 0u);
  EXPECT_FALSE(bob.can_encrypt());
  EXPECT_EQ(open_ok(bob, seal(alice, "first")), "first");
  EXPECT_TRUE(bob.can_encrypt());
}

TEST(TripleRatchet, InitiatorRefusesItsPeersOriginalKey) {
  auto [alice, bob] = make_pair();
  // The header now names Bob's original prekey. Alice must refuse it with a Crypto error, keeping
  // received at 0 and sent at 1.
  auto m = seal(alice, "x");
  m.header.ratchet_key = bob_spk_public();
  const auto error = open_error(alice, m);
  EXPECT_EQ(error.rfind("Crypto error: ", 0), 0u) << error;
  EXPECT_EQ(alice.received_count(), 0u);
  EXPECT_EQ(alice.sent_count(), 1u);
}

TEST(TripleRatchet, ThousandSkippedKeysAllowedAndNoMore) {
  // Exactly 1000 keys stored by one message.
  {
    auto [alice, bob] = make_pair();
    std::vector<EncryptedMessage> sent;
    for (int i = 0; i <= 1000; ++i) sent.push_back(seal(alice, std::to_string(i)));
    // Jumping from counter 0 to 1000 stores exactly 1000 keys, the most allowed; opening two of
    // them leaves 998.
    EXPECT_EQ(open_ok(bob, sent[1000]), "1000");
    EXPECT_EQ(bob.skipped_key_count(), 1000u);
    EXPECT_EQ(open_ok(bob, sent[0]), "0");
    EXPECT_EQ(open_ok(bob, sent[999]), "999");
    EXPECT_EQ(bob.skipped_key_count(), 998u);
  }
  // 1001 needed: refused before anything is stored; the session carries on.
  {
    auto [alice, bob] = make_pair();
    std::vector<EncryptedMessage> sent;
    for (int i = 0; i <= 1001; ++i) sent.push_back(seal(alice, std::to_string(i)));
    // Counter 1001 would need 1001 keys. The check happens before anything is stored, so Bob's
    // state is unchanged and he still cannot encrypt.
    EXPECT_EQ(open_error(bob, sent[1001]), kTooMany);
    EXPECT_EQ(bob.skipped_key_count(), 0u);
    EXPECT_EQ(bob.received_count(), 0u);
    EXPECT_FALSE(bob.can_encrypt());
    EXPECT_EQ(open_ok(bob, sent[0]), "0");
    EXPECT_EQ(open_ok(bob, sent[1]), "1");
  }
  // 999 stored, then one more is fine and two more are not.
  {
    auto [alice, bob] = make_pair();
    std::vector<EncryptedMessage> sent;
    for (int i = 0; i <= 1003; ++i) sent.push_back(seal(alice, std::to_string(i)));
    // Stores 999 keys and moves received_count to 1000. Counter 1002 would then add keys 1000 and
    // 1001, making 1001, and is refused. Counter 1001 adds only key 1000, making exactly 1000.
    // Counter 1003 would add key 1002 and is refused until opening 1000 brings the total down to
    // 999. The limit applies to the total stored, not to a single message.
    EXPECT_EQ(open_ok(bob, sent[999]), "999");
    EXPECT_EQ(bob.skipped_key_count(), 999u);
    EXPECT_EQ(open_error(bob, sent[1002]), kTooMany);
    EXPECT_EQ(bob.skipped_key_count(), 999u);
    EXPECT_EQ(bob.received_count(), 1000u);
    EXPECT_EQ(open_ok(bob, sent[1001]), "1001");
    EXPECT_EQ(bob.skipped_key_count(), 1000u);
    EXPECT_EQ(open_error(bob, sent[1003]), kTooMany);
    EXPECT_EQ(open_ok(bob, sent[1000]), "1000");
    EXPECT_EQ(open_ok(bob, sent[1003]), "1003");
  }
}

TEST(TripleRatchet, SkipLimitAppliesToThePreviousChain) {
  auto [alice, bob] = make_pair();
  EXPECT_EQ(open_ok(bob, seal(alice, "start")), "start");
  EXPECT_EQ(open_ok(alice, seal(bob, "reply")), "reply");
  // A header claiming a previous chain far longer than Bob has seen.
  auto m = seal(alice, "next");
  // Bob has seen only counter 0 of Alice's old chain, so previous_counter 1002 would have him
  // store keys 1 through 1001 (1001 keys), one over the limit.
  m.header.previous_counter = 1002;
  EXPECT_EQ(open_error(bob, m), kTooMany);
  EXPECT_EQ(bob.skipped_key_count(), 0u);
  // The largest counter must not wrap around the limit check.
  auto huge = seal(alice, "huge");
  // This counter would need about 4.29 billion keys on the new chain, so it must be refused like
  // any other count over the limit.
  huge.header.counter = 4294967295u;
  EXPECT_EQ(open_error(bob, huge), kTooMany);
  EXPECT_EQ(bob.skipped_key_count(), 0u);
  auto huge_prev = seal(alice, "huge prev");
  huge_prev.header.previous_counter = 4294967295u;
  EXPECT_EQ(open_error(bob, huge_prev), kTooMany);
  // Still 1: none of the refusals moved Bob's receiving chain.
  EXPECT_EQ(bob.received_count(), 1u);
}

TEST(TripleRatchet, ReplayFails) {
  auto [alice, bob] = make_pair();
  const auto m0 = seal(alice, "zero");
  const auto m1 = seal(alice, "one");
  const auto m2 = seal(alice, "two");
  EXPECT_EQ(open_ok(bob, m0), "zero");
  // A replay gets no error of its own: Bob tries the next chain key, and authentication fails.
  EXPECT_EQ(open_error(bob, m0), kAuthFailed);  // not in the skipped list: next chain key
  EXPECT_EQ(open_ok(bob, m2), "two");
  EXPECT_EQ(open_error(bob, m2), kAuthFailed);
  EXPECT_EQ(open_ok(bob, m1), "one");  // served from the skipped list
  EXPECT_EQ(open_error(bob, m1), kAuthFailed);
  EXPECT_EQ(open_ok(bob, seal(alice, "three")), "three");
}

// Every kind of tampering fails, and afterwards the session behaves byte for byte like a
// twin that never saw the tampered message.
TEST(TripleRatchet, TamperedMessageLeavesSessionUnchanged) {
  // tamper edits a copy in place; a null error means kAuthFailed is expected.
  struct Case {
    const char* name;
    void (*tamper)(EncryptedMessage&);
    const char* error;
  };
  const Case cases[] = {
      {"ciphertext bit", [](EncryptedMessage& m) { m.ciphertext[0] ^= 0x01; }, nullptr},
      {"tag bit", [](EncryptedMessage& m) { m.ciphertext.back() ^= 0x80; }, nullptr},
      {"nonce bit", [](EncryptedMessage& m) { m.nonce[7] ^= 0x10; }, nullptr},
      {"ratchet key byte", [](EncryptedMessage& m) { m.header.ratchet_key[3] ^= 0x01; }, nullptr},
      {"counter + 1", [](EncryptedMessage& m) { m.header.counter += 1; }, nullptr},
      {"counter + 5", [](EncryptedMessage& m) { m.header.counter += 5; }, nullptr},
      {"previous counter + 1", [](EncryptedMessage& m) { m.header.previous_counter += 1; },
       nullptr},
      {"truncated to 15 bytes", [](EncryptedMessage& m) { m.ciphertext.resize(15); },
       "Decryption failed: Ciphertext too short (must include 16-byte tag)"},
      {"tag only", [](EncryptedMessage& m) { m.ciphertext.resize(16); }, nullptr},
  };
  for (const auto& c : cases) {
    for (const bool after_ratchet_step : {false, true}) {
      SCOPED_TRACE(std::string(c.name) +
                   (after_ratchet_step ? ", new ratchet key" : ", same chain"));
      // Both make_pair calls draw from one stream seeded with 7; the twin is a second Bob built
      // from later bytes of that stream.
      SeededRandomSource setup_rng(7);
      ScopedRandomSource setup(setup_rng);
      Pair pair = make_pair();
      TripleRatchet& alice = pair.alice;
      TripleRatchet& bob = pair.bob;
      auto twin = make_pair().bob;  // Alice's draws differ, Bob's do not
      // Bob and the twin draw the same bytes for the same operation.
      auto in_step = [](std::uint64_t seed, auto&& operation) {
        SeededRandomSource r(seed);
        ScopedRandomSource g(r);
        return operation();
      };
      const auto first = seal(alice, "first");
      EXPECT_EQ(in_step(3, [&] { return open_ok(bob, first); }), "first");
      EXPECT_EQ(in_step(3, [&] { return open_ok(twin, first); }), "first");
      if (after_ratchet_step) {
        // Bob answers so that Alice's next message carries a new ratchet key.
        const auto answer = in_step(11, [&] { return seal(bob, "answer"); });
        // Compares whole messages, so Bob and the twin produced the same ratchet key, nonce and
        // ciphertext.
        EXPECT_EQ(in_step(11, [&] { return seal(twin, "answer"); }), answer);
        EXPECT_EQ(open_ok(alice, answer), "answer");
      }
      // The forged copy skips over this message's counter. Any key that its failed decrypt would
      // have stored must be gone again, and the twin comparison below checks that.
      seal(alice, "dropped");  // so that the next one also exercises skipping
      const auto genuine = seal(alice, "genuine");
      auto forged = genuine;
      c.tamper(forged);
      const auto error = open_error(bob, forged);
      EXPECT_EQ(error, c.error != nullptr ? c.error : kAuthFailed);

      // Bob and the twin must now be indistinguishable.
      EXPECT_EQ(bob.sent_count(), twin.sent_count());
      EXPECT_EQ(bob.received_count(), twin.received_count());
      EXPECT_EQ(bob.previous_chain_length(), twin.previous_chain_length());
      EXPECT_EQ(bob.skipped_key_count(), twin.skipped_key_count());
      EXPECT_TRUE(std::equal(bob.ratchet_public_key().begin(), bob.ratchet_public_key().end(),
                             twin.ratchet_public_key().begin()));
      // Both then open the genuine message under the same seed, and their replies under seed 5
      // must match byte for byte. That holds only if the forgery left no trace in Bob's state.
      EXPECT_EQ(in_step(99, [&] { return open_ok(bob, genuine); }), "genuine");
      EXPECT_EQ(in_step(99, [&] { return open_ok(twin, genuine); }), "genuine");
      EXPECT_EQ(in_step(5, [&] { return seal(bob, "reply"); }),
                in_step(5, [&] { return seal(twin, "reply"); }));
      EXPECT_EQ(bob.skipped_key_count(), twin.skipped_key_count());
    }
  }
}

// Two sessions talk over a network that reorders, drops, duplicates and forges. Every
// genuine message must open exactly once, with its own text, and nothing else may open.
TEST(TripleRatchet, RandomNetworkProperty) {
  // genuine is false for a forged copy; id ties duplicates and forgeries back to the message they
  // were made from.
  struct InFlight {
    EncryptedMessage message;
    std::string plaintext;
    bool genuine;
    int id;
  };
  // Each seed drives two streams: rng makes the network choices and session_rng (seed * 1000)
  // feeds the ratchet's own draws, so a failing seed replays exactly.
  for (std::uint64_t seed = 1; seed <= 25; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 rng(seed);
    SeededRandomSource session_rng(seed * 1000);
    ScopedRandomSource guard(session_rng);
    auto [alice, bob] = make_pair();
    TripleRatchet* party[2] = {&alice, &bob};
    std::vector<InFlight> wire[2];  // wire[i]: messages on their way to party i
    std::vector<InFlight> delivered[2];
    // operator[] inserts 0 for an id not yet seen.
    std::map<int, int> opened;  // genuine id -> times opened
    std::vector<int> genuine_ids;
    int next_id = 0;
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };

    for (int step = 0; step < 400; ++step) {
      const int to = static_cast<int>(rng() % 2);
      const int from = 1 - to;
      // Of eight outcomes, three send, two deliver, and one each drops, duplicates or forges.
      switch (rng() % 8) {
        case 0:
        case 1:
        case 2: {  // send
          const std::string plaintext = "msg " + std::to_string(next_id);
          auto m = party[from]->encrypt(text(plaintext));
          // Bob cannot encrypt before his first receipt; in that case the refusal must carry no
          // value.
          if (!party[from]->can_encrypt()) {
            ASSERT_FALSE(m.has_value());
            break;
          }
          ASSERT_TRUE(m.has_value()) << m.error().to_string();
          wire[to].push_back({std::move(*m), plaintext, true, next_id});
          genuine_ids.push_back(next_id);
          ++next_id;
          break;
        }
        case 3:
        case 4: {  // deliver any message in flight (reordering)
          if (wire[to].empty()) break;
          const std::size_t i = pick(wire[to].size());
          InFlight item = wire[to][i];
          wire[to].erase(wire[to].begin() + static_cast<std::ptrdiff_t>(i));
          auto p = party[to]->decrypt(item.message);
          // A genuine message opens on its first delivery only. A later duplicate, or any forged
          // copy, must fail. The genuine test comes first, so forged ids never add map entries.
          if (item.genuine && opened[item.id] == 0) {
            ASSERT_TRUE(p.has_value()) << "genuine id " << item.id << ": " << p.error().to_string();
            EXPECT_EQ(as_text(*p), item.plaintext);
            opened[item.id] += 1;
          } else {
            ASSERT_FALSE(p.has_value()) << "id " << item.id << " opened again or forged";
          }
          // Delivered messages stay available for replay, so duplicates and forgeries also test
          // messages the party has already used up.
          delivered[to].push_back(std::move(item));
          break;
        }
        case 5: {  // drop
          if (wire[to].empty()) break;
          wire[to].erase(wire[to].begin() + static_cast<std::ptrdiff_t>(pick(wire[to].size())));
          break;
        }
        case 6: {  // duplicate something already seen or still in flight
          // Half the time a copy is taken from the delivered messages when there are any. A copy
          // keeps its genuine flag and id, so a duplicate of a message that was never opened must
          // still open once.
          auto& pool = (rng() % 2 == 0 && !delivered[to].empty()) ? delivered[to] : wire[to];
          if (pool.empty()) break;
          wire[to].push_back(pool[pick(pool.size())]);
          break;
        }
        case 7: {  // forge: one changed bit in some field of a copy
          auto& pool = (rng() % 2 == 0 && !delivered[to].empty()) ? delivered[to] : wire[to];
          if (pool.empty()) break;
          InFlight f = pool[pick(pool.size())];
          f.genuine = false;
          // Exactly one bit is flipped. For the counters only the low 8 bits can change.
          const auto bit = static_cast<std::uint8_t>(1u << (rng() % 8));
          switch (rng() % 5) {
            case 0:
              f.message.ciphertext[pick(f.message.ciphertext.size())] ^= bit;
              break;
            case 1:
              f.message.nonce[pick(f.message.nonce.size())] ^= bit;
              break;
            case 2:
              f.message.header.ratchet_key[pick(32)] ^= bit;
              break;
            case 3:
              f.message.header.counter ^= bit;
              break;
            default:
              f.message.header.previous_counter ^= bit;
              break;
          }
          wire[to].push_back(std::move(f));
          break;
        }
      }
    }
    // Flush: deliver what is left, in random order.
    for (int to = 0; to < 2; ++to) {
      // Every message still in flight is delivered. Genuine ones not yet opened must open, and
      // dropped ones never arrive.
      while (!wire[to].empty()) {
        const std::size_t i = pick(wire[to].size());
        InFlight item = wire[to][i];
        wire[to].erase(wire[to].begin() + static_cast<std::ptrdiff_t>(i));
        auto p = party[to]->decrypt(item.message);
        if (item.genuine && opened[item.id] == 0) {
          ASSERT_TRUE(p.has_value()) << "genuine id " << item.id << ": " << p.error().to_string();
          EXPECT_EQ(as_text(*p), item.plaintext);
          opened[item.id] += 1;
        } else {
          ASSERT_FALSE(p.has_value()) << "id " << item.id << " opened again or forged";
        }
      }
    }
    for (const auto& [id, count] : opened) EXPECT_LE(count, 1) << "id " << id;
    // At least one message opened for each seed, so the run was not empty.
    EXPECT_GT(opened.size(), 0u);
  }
}

}  // namespace
}  // namespace vur_rovu::crypto
