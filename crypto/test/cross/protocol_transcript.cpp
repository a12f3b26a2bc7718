// Prints, as JSON, one scripted run of the protocol: two identities, a signed prekey, the key
// agreement and a short Triple Ratchet conversation, with every random value drawn. The
// independent script protocol.test.mjs recomputes all of it. Test tool only: it prints
// secrets.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "test_util.h"
#include "vur_rovu/bundle.h"
#include "vur_rovu/hybrid_keys.h"
#include "vur_rovu/random.h"
#include "vur_rovu/ratchet.h"
#include "vur_rovu/vpqx3dh.h"
#include "x25519.h"

namespace vr = vur_rovu::crypto;
using nlohmann::json;
using vr::test::to_hex;

namespace {

// Hands out seeded bytes and remembers every draw, so each operation's draws can be printed.
class RecordingSource final : public vr::RandomSource {
 public:
  // The inner source is seeded, so runs with the same seed draw the same bytes.
  explicit RecordingSource(std::uint64_t seed) : inner_(seed) {}
  // Records the hex of each buffer whatever the inner result, then passes that result back.
  tl::expected<void, std::string> fill(std::span<std::uint8_t> out) override {
    auto r = inner_.fill(out);
    draws_.push_back(to_hex(out));
    return r;
  }
  // A caller takes mark() before an operation and since() after it, which gives only the draws
  // that operation made.
  std::size_t mark() const { return draws_.size(); }
  json since(std::size_t mark) const {
    return json(
        std::vector<std::string>(draws_.begin() + static_cast<std::ptrdiff_t>(mark), draws_.end()));
  }

 private:
  vr::test::SeededRandomSource inner_;
  std::vector<std::string> draws_;
};

// Exits with status 1 before anything is printed, because the JSON is written only at the end of
// main.
[[noreturn]] void die(const std::string& what) {
  std::cerr << what << "\n";
  std::exit(1);
}

// Includes secret keys as well as public ones, so the other script can recompute every derived
// value.
json identity_json(const vr::HybridIdentityKeyPair& k) {
  return {{"identity_key", to_hex(k.identity_key())},
          {"dh_public_key", to_hex(k.dh_public_key())},
          {"pq_verifying_key", to_hex(k.pq_verifying_key())},
          {"kem_encapsulation_key", to_hex(k.kem_encapsulation_key())},
          {"signing_key", to_hex(k.signing_key())},
          {"dh_secret_key", to_hex(k.dh_secret_key())},
          {"pq_signing_key", to_hex(k.pq_signing_key())},
          {"kem_decapsulation_key", to_hex(k.kem_decapsulation_key())}};
}

json message_json(const vr::EncryptedMessage& m) {
  return {{"ratchet_key", to_hex(m.header.ratchet_key)},
          {"counter", m.header.counter},
          {"previous_counter", m.header.previous_counter},
          {"nonce", to_hex(m.nonce)},
          {"ciphertext", to_hex(m.ciphertext)}};
}

// The text's bytes with no terminator, so "" gives an empty plaintext.
std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) die("usage: protocol_transcript <seed> opk|no-opk");
  const std::uint64_t seed = std::stoull(argv[1]);
  // Any second argument other than "opk" runs without a one-time prekey.
  const bool with_opk = std::string(argv[2]) == "opk";
  RecordingSource rng(seed);
  // While use lives, library draws go to rng; that is how each operation's draws are captured.
  vr::ScopedRandomSource use(rng);
  json out;

  std::size_t m = rng.mark();
  auto bob = vr::HybridIdentityKeyPair::generate();
  if (!bob) die(bob.error().to_string());
  out["bob"] = identity_json(*bob);
  out["bob"]["generate_draws"] = rng.since(m);

  m = rng.mark();
  // The prekey id comes from the seed: seed 2 gives 15. The cast truncates large products to 32
  // bits.
  auto prekey = bob->generate_signed_prekey(static_cast<std::uint32_t>(seed * 7 + 1));
  if (!prekey) die(prekey.error().to_string());
  out["prekey"] = {{"draws", rng.since(m)},
                   {"id", prekey->id},
                   {"public_key", to_hex(prekey->public_key)},
                   {"kem_public_key", to_hex(prekey->kem_public_key)},
                   {"classical_signature", to_hex(prekey->classical_signature)},
                   {"pq_signature", to_hex(prekey->pq_signature)},
                   {"timestamp", prekey->timestamp},
                   {"spk_secret", to_hex(prekey->spk_secret.span())},
                   {"kem_spk_dk", to_hex(prekey->kem_spk_dk.span())}};

  m = rng.mark();
  auto alice = vr::HybridIdentityKeyPair::generate();
  if (!alice) die(alice.error().to_string());
  out["alice"] = identity_json(*alice);
  out["alice"]["generate_draws"] = rng.since(m);

  // Built field by field in the same way as the test fixture's bundle, carrying only public
  // values.
  vr::HybridPreKeyBundle bundle;
  bundle.identity_key.assign(bob->identity_key().begin(), bob->identity_key().end());
  bundle.identity_dh_key.assign(bob->dh_public_key().begin(), bob->dh_public_key().end());
  bundle.pq_identity_key.assign(bob->pq_verifying_key().begin(), bob->pq_verifying_key().end());
  bundle.kem_identity_key.assign(bob->kem_encapsulation_key().begin(),
                                 bob->kem_encapsulation_key().end());
  bundle.signed_pre_key = {
      prekey->id,           prekey->public_key, prekey->kem_public_key, prekey->classical_signature,
      prekey->pq_signature, prekey->timestamp};
  // Stays null unless a one-time prekey is made below.
  out["one_time"] = nullptr;
  if (with_opk) {
    vr::Secret<32> opk_secret;
    // This draw falls outside any marked span, so it shows up only as the printed secret.
    vr::random_bytes(opk_secret.span());
    std::array<std::uint8_t, 32> opk_public{};
    vr::x25519_public_key(opk_public, opk_secret.span());
    bundle.one_time_pre_key = vr::OneTimePreKey{{opk_public.begin(), opk_public.end()}, 900};
    out["one_time"] = {
        {"secret", to_hex(opk_secret.span())}, {"public_key", to_hex(opk_public)}, {"id", 900}};
  }

  m = rng.mark();
  auto agreed = vr::VPQX3DHSession::initiate(*alice, bundle);
  if (!agreed) die(agreed.error().to_string());
  // initiate gives both the session, which holds the shared secret, and the initial message sent
  // to Bob.
  const auto& [session, init] = *agreed;
  out["initiate"] = {
      {"draws", rng.since(m)},
      {"shared_secret", to_hex(session.shared_secret.span())},
      {"ephemeral_key", to_hex(init.ephemeral_key)},
      {"kem_ciphertext", to_hex(init.kem_ciphertext)},
      {"identity_key", to_hex(init.identity_key)},
      {"identity_dh_key", to_hex(init.identity_dh_key)},
      {"pq_identity_key", to_hex(init.pq_identity_key)},
      {"used_one_time_prekey_id",
       init.used_one_time_prekey_id ? json(*init.used_one_time_prekey_id) : json(nullptr)},
      {"signed_prekey_id", init.signed_prekey_id},
      {"version", static_cast<int>(init.version)}};

  json events = json::array();
  m = rng.mark();
  // Alice starts from Bob's signed prekey public keys, and Bob starts from the matching secrets of
  // the same prekey. data() with 32 reads exactly the X25519 key length.
  auto a = vr::TripleRatchet::initialize_alice(
      session.shared_secret.span(),
      std::span<const std::uint8_t, 32>(prekey->public_key.data(), 32), prekey->kem_public_key);
  events.push_back({{"party", "alice"}, {"op", "init"}, {"draws", rng.since(m)}});
  m = rng.mark();
  auto b = vr::TripleRatchet::initialize_bob(session.shared_secret.span(),
                                             prekey->spk_secret.span(), prekey->kem_spk_dk.span());
  events.push_back({{"party", "bob"}, {"op", "init"}, {"draws", rng.since(m)}});

  std::vector<vr::EncryptedMessage> sent;
  // Each sent message is logged with its position in sent, and that position is the index that
  // receive takes.
  auto send = [&](vr::TripleRatchet& who, const char* name, const std::string& text) {
    const std::size_t mk = rng.mark();
    auto msg = who.encrypt(bytes(text));
    if (!msg) die(msg.error().to_string());
    events.push_back({{"party", name},
                      {"op", "encrypt"},
                      {"plaintext", to_hex(bytes(text))},
                      {"draws", rng.since(mk)},
                      {"index", sent.size()},
                      {"message", message_json(*msg)}});
    sent.push_back(*msg);
  };
  auto receive = [&](vr::TripleRatchet& who, const char* name, std::size_t index) {
    const std::size_t mk = rng.mark();
    // Delivery by index lets the script send messages out of order and late.
    auto plain = who.decrypt(sent[index]);
    if (!plain) die(plain.error().to_string());
    events.push_back({{"party", name},
                      {"op", "decrypt"},
                      {"index", index},
                      {"draws", rng.since(mk)},
                      {"plaintext", to_hex(*plain)}});
  };

  // The trailing numbers are positions in sent, which the receive calls use.
  send(a, "alice", "hello bob");          // 0
  send(a, "alice", "second");             // 1
  send(a, "alice", "third, read first");  // 2
  receive(b, "bob", 2);                   // ratchet step, two skipped keys
  receive(b, "bob", 0);
  send(b, "bob", "hi alice");               // 3
  receive(a, "alice", 3);                   // ratchet step
  send(a, "alice", "after the step");       // 4: previous_counter 3
  send(a, "alice", std::string(100, 'x'));  // 5: several Ascon blocks
  receive(b, "bob", 1);                     // late, from the first chain
  receive(b, "bob", 5);                     // ratchet step, skips 4
  receive(b, "bob", 4);
  send(b, "bob", "");  // 6: empty plaintext
  receive(a, "alice", 6);
  out["events"] = events;

  // Prints the whole transcript as one line of JSON.
  std::cout << out.dump() << "\n";
  return 0;
}
