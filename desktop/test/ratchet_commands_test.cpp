// The ratchet-session commands.
#include "native_commands.hpp"

namespace vur_rovu::desktop {
namespace {

using namespace command_tests;

// Each case starts from arguments that pass every check and spoils one key, so the expected text
// is the first check that key meets; a 31-byte and a 33-byte secret both give the same 32-byte
// message.
TEST_F(RatchetCommands, InitCommandsCheckTheirArgumentsInOrderAndStoreNothingOnFailure) {
  struct Case {
    const char* cmd;
    const char* key;
    Json value;
    std::string answer;
  };
  // The sizes sit one either side of 32 and well below it, so each length check is met by a near
  // miss rather than by an obviously wrong value.
  const std::string x31 = b64_of_size(31), x33 = b64_of_size(33), x16 = b64_of_size(16);
  const Case cases[] = {
      {"init_ratchet_alice", "sharedSecretB64", x31, "Shared secret must be 32 bytes"},
      {"init_ratchet_alice", "sharedSecretB64", x33, "Shared secret must be 32 bytes"},
      {"init_ratchet_alice", "sharedSecretB64", "QUJD\n", "Invalid symbol 10, offset 4."},
      {"init_ratchet_alice", "theirSpkB64", x16, "SPK must be 32 bytes"},
      {"init_ratchet_alice", "theirSpkB64", "AA", "Invalid padding"},
      {"init_ratchet_alice", "theirKemEkB64", "A", "Invalid input length: 1"},
      {"init_ratchet_alice", "theirKemEkB64", 5,
       invalid_args("theirKemEkB64", "init_ratchet_alice",
                    "invalid type: integer `5`, expected a string")},
      {"init_ratchet_bob", "ourSpkSecretB64", x16, "SPK secret must be 32 bytes"},
      {"init_ratchet_bob", "sharedSecretB64", x31, "Shared secret must be 32 bytes"},
      {"init_ratchet_bob", "ourKemSpkDkB64", "A===", "Invalid input length: 1"},
      {"init_ratchet_bob", "peerDeviceId", nullptr,
       invalid_args("peerDeviceId", "init_ratchet_bob", "invalid type: null, expected a string")},
  };
  for (const auto& c : cases) {
    // Alice's and Bob's commands take different keys, so the base arguments are picked by command
    // name; the peer id "p" is the same throughout.
    Json args = std::string_view(c.cmd) == "init_ratchet_alice" ? alice_args("p") : bob_args("p");
    // A nullptr value leaves the key present but null, which answers as a type error; a key that
    // is absent answers differently, as checked below.
    args[c.key] = c.value;
    const Answer a = invoke(c.cmd, args);
    // The case array has no names, so command and key are streamed to identify a failing case.
    EXPECT_FALSE(a.ok) << c.cmd << " " << c.key;
    EXPECT_EQ(a.value, c.answer) << c.cmd << " " << c.key;
  }
  // A bad secret together with a bad prekey answers only the secret's text.
  Json both_bad = alice_args("p");
  // The secret is checked before the prekey, so the prekey's own message never appears here.
  both_bad["sharedSecretB64"] = x31;
  both_bad["theirSpkB64"] = x16;
  EXPECT_EQ(invoke("init_ratchet_alice", both_bad).value, "Shared secret must be 32 bytes");
  Json missing = alice_args("p");
  // An erased key gives the missing-key wording inside the same invalid_args wrapper that a wrong
  // type gets.
  missing.erase("theirSpkB64");
  EXPECT_EQ(invoke("init_ratchet_alice", missing).value,
            invalid_args("theirSpkB64", "init_ratchet_alice",
                         "command init_ratchet_alice missing required key theirSpkB64"));
  // No failed initialisation stored anything, so the session list is still empty.
  EXPECT_EQ(ok("list_sessions"), Json::array());
  // Refused initialisations write no log line, unlike the successful ones counted in later tests.
  EXPECT_TRUE(LogCapture::get().lines().empty());
}

// Peer ids are bounded in every command that takes one, and an id in an error text is cut.
TEST_F(RatchetCommands, PeerIdsAreBoundedAndQuotedShort) {
  // 256 is the largest allowed id, 257 is one past it, and 1U << 20U is 1048576 bytes, far past
  // it.
  const std::string at_limit(256, 'p');
  const std::string over(257, 'p');
  const std::string huge(1U << 20U, 'p');
  // The session at the limit is kept so the list check below can show that the refused ids created
  // none.
  ASSERT_TRUE(invoke("init_ratchet_alice", alice_args(at_limit)).ok);
  // The refusal quotes the real size, for example "peerDeviceId too long: 257 bytes (at most
  // 256)", and it comes before any lookup, since no session exists under these ids.
  for (const std::string& id : {over, huge}) {
    const std::string refused =
        "peerDeviceId too long: " + std::to_string(id.size()) + " bytes (at most 256)";
    EXPECT_EQ(invoke("init_ratchet_alice", alice_args(id)).value, refused);
    EXPECT_EQ(invoke("init_ratchet_bob", bob_args(id)).value, refused);
    EXPECT_EQ(invoke("encrypt_message", {{"peerDeviceId", id}, {"plaintext", "hi"}}).value,
              refused);
    EXPECT_EQ(invoke("session_status", {{"peerDeviceId", id}}).value, refused);
    EXPECT_EQ(invoke("remove_session", {{"peerDeviceId", id}}).value, refused);
  }
  // Only the id of exactly 256 bytes was stored; every longer one was refused by all five
  // commands.
  EXPECT_EQ(ok("list_sessions"), Json::array({at_limit}));
  // An unknown id within the bound comes back as its first 200 bytes and its length.
  const std::string unknown(250, 'q');
  // The 250-byte id passes the 256 bound but is longer than 200, so it is quoted as 200 'q's, then
  // "...", then its length; short ids such as "carol" appear whole.
  EXPECT_EQ(invoke("encrypt_message", {{"peerDeviceId", unknown}, {"plaintext", "hi"}}).value,
            "No session for peer: " + unknown.substr(0, 200) + "... (250 bytes)");
}

TEST_F(RatchetCommands, MessagesRoundTripBetweenTheTwoSessions) {
  open_both();
  // Each initialisation writes exactly one line naming its role.
  ASSERT_EQ(lines_with("Triple Ratchet session initialized (Alice/initiator)").size(), 1u);
  ASSERT_EQ(lines_with("Triple Ratchet session initialized (Bob/responder)").size(), 1u);
  // The initiator's line carries the peer, as "peer=" with the id "bob".
  EXPECT_NE(lines_with("Alice/initiator")[0].find("peer="), std::string::npos);
  EXPECT_NE(lines_with("Alice/initiator")[0].find("bob"), std::string::npos);
  // Comparing the dump checks the exact keys and their order, and shows that a new responder
  // starts with both counts at zero.
  EXPECT_EQ(status("bob").dump(),
            R"({"exists":true,"messages_received":0,"messages_sent":0,"protocol":")" +
                std::string(kProtocol) + R"("})");
  EXPECT_EQ(status("alice")["messages_sent"], 0);

  // The responder cannot encrypt before it has received; the session stays usable.
  Json early = Json::object();
  early["peerDeviceId"] = "alice";
  early["plaintext"] = "too early";
  const Answer refused = invoke("encrypt_message", early);
  EXPECT_FALSE(refused.ok);
  // rfind with position 0 only matches at the start, so this is a prefix test on the error text.
  EXPECT_EQ(refused.value.get<std::string>().rfind("Crypto error: ", 0), 0u) << refused.value;

  // Cleared here so the final empty-log check covers only encrypt, decrypt and status.
  LogCapture::get().clear();
  // The texts are a multi-byte UTF-8 character, an empty string and a plain word.
  const std::string texts[] = {"hello \xE2\x80\x94 world", "", "third"};
  std::vector<Json> sent;
  for (const auto& t : texts) sent.push_back(encrypt("bob", t));
  // keys_of reads the record's keys in order, so both the field names and their sequence are
  // fixed.
  EXPECT_EQ(keys_of(sent[0]),
            (std::vector<std::string>{"ratchet_key", "counter", "previous_counter", "nonce",
                                      "ciphertext"}));
  // Three sends on a new chain take counters 0, 1 and 2.
  for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i]["counter"], i);
  // With nothing to encrypt, the ciphertext is only the 16-byte tag.
  EXPECT_EQ(unb64(sent[1]["ciphertext"]).size(), 16u) << "the empty text is the tag alone";
  EXPECT_EQ(status("bob")["messages_sent"], 3);
  for (std::size_t i = 0; i < sent.size(); ++i) {
    // Decrypting in sending order, each message returns its own text from the other session.
    const Answer a = decrypt("alice", sent[i]);
    EXPECT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value, Json(texts[i]));
  }
  EXPECT_EQ(status("alice")["messages_received"], 3);

  // The reply carries a new ratchet key: the initiator's sending count starts over.
  const Json reply = encrypt("alice", "reply");
  EXPECT_EQ(decrypt("bob", reply).value, "reply");
  EXPECT_EQ(status("bob")["messages_sent"], 0);
  // The initiator's session has received one message, the reply's counterpart, and its own sending
  // count has started over.
  EXPECT_EQ(status("bob")["messages_received"], 1);
  EXPECT_TRUE(LogCapture::get().lines().empty()) << "encrypt, decrypt and status log nothing";
}

TEST_F(RatchetCommands, DecryptChecksInOrderAndAFailureLeavesTheSessionUnchanged) {
  open_both();
  // The genuine message comes from the "bob" session, so the "alice" session is the one that can
  // open it.
  const Json genuine = encrypt("bob", "genuine");
  // Returns a copy of the genuine record with one key replaced or added; the genuine record itself
  // stays intact.
  auto field = [&](const char* key, Json value) {
    Json m = genuine;
    m[key] = std::move(value);
    return m;
  };
  // Builds the five fields in record order plus an extra item, trimmed to n: 4 drops the
  // ciphertext and 6 keeps the extra item.
  auto as_array = [&](std::size_t n) {
    Json a = Json::array({genuine["ratchet_key"], genuine["counter"], genuine["previous_counter"],
                          genuine["nonce"], genuine["ciphertext"], "extra"});
    while (a.size() > n) a.erase(a.size() - 1);
    return a;
  };
  auto tampered = [&] {
    auto ct = unb64(genuine["ciphertext"]);
    // Flipping the top bit of the first byte keeps the length valid, so only authentication can
    // catch the change.
    ct[0] ^= 0x80;
    return field("ciphertext", b64(ct));
  }();
  Json missing_nonce = genuine;
  missing_nonce.erase("nonce");
  // Errors from reading the record's shape and field types get this prefix; Base64, size and
  // decryption errors do not.
  const std::string wrapped = "invalid args `encrypted` for command `decrypt_message`: ";
  struct Case {
    const char* name;
    std::string peer;
    Json encrypted;
    std::string answer;
  };
  const Case cases[] = {
      {"unknown peer", "carol", genuine, "No session for peer: carol"},
      {"empty peer id", "", genuine, "No session for peer: "},
      {"unknown peer beats a short ratchet key", "carol", field("ratchet_key", b64_of_size(31)),
       "No session for peer: carol"},
      {"shape beats unknown peer", "carol", as_array(4),
       wrapped + "invalid length 4, expected struct SerializedEncryptedMessage with 5 elements"},
      {"six elements", "alice", as_array(6),
       wrapped + "invalid length 6, expected fewer elements in array"},
      {"not a record", "alice", Json(true),
       wrapped + "invalid type: boolean `true`, expected struct SerializedEncryptedMessage"},
      {"missing nonce", "alice", missing_nonce, wrapped + "missing field `nonce`"},
      {"counter 4294967296", "alice", field("counter", 4294967296LL),
       wrapped + "invalid value: integer `4294967296`, expected u32"},
      {"counter -1", "alice", field("counter", -1),
       wrapped + "invalid value: integer `-1`, expected u32"},
      {"counter 1.5", "alice", field("counter", 1.5),
       wrapped + "invalid type: floating point `1.5`, expected u32"},
      {"nonce not a string", "alice", field("nonce", Json::array()),
       wrapped + "invalid type: sequence, expected a string"},
      {"ratchet key not Base64", "alice", field("ratchet_key", "*"),
       "Invalid symbol 42, offset 0."},
      {"ratchet key 31 bytes", "alice", field("ratchet_key", b64_of_size(31)),
       "Ratchet key must be 32 bytes"},
      {"nonce 15 bytes", "alice", field("nonce", b64_of_size(15)), "Nonce must be 16 bytes"},
      {"nonce 17 bytes", "alice", field("nonce", b64_of_size(17)), "Nonce must be 16 bytes"},
      {"ratchet key checked before nonce", "alice",
       [&] {
         Json m = field("ratchet_key", b64_of_size(33));
         // Both the ratchet key and the nonce are the wrong size, and only the ratchet key's error
         // is reported.
         m["nonce"] = b64_of_size(1);
         return m;
       }(),
       "Ratchet key must be 32 bytes"},
      {"ciphertext not Base64", "alice", field("ciphertext", "AB=C"),
       "Invalid symbol 61, offset 2."},
      {"ciphertext 15 bytes", "alice", field("ciphertext", b64_of_size(15)),
       "Decryption failed: Ciphertext too short (must include 16-byte tag)"},
      {"ciphertext empty", "alice", field("ciphertext", ""),
       "Decryption failed: Ciphertext too short (must include 16-byte tag)"},
      {"tampered ciphertext", "alice", tampered,
       "Decryption failed: Ascon-AEAD128 authentication failed"},
  };
  // The status taken before the cases is the reference that every failure must leave untouched.
  const Json before = status("alice");
  for (const auto& c : cases) {
    const Answer a = decrypt(c.peer, c.encrypted);
    EXPECT_FALSE(a.ok) << c.name;
    EXPECT_EQ(a.value, c.answer) << c.name;
    // Even the tampered ciphertext, which reaches the cipher, leaves the receive count and the
    // session as they were.
    EXPECT_EQ(status("alice"), before) << c.name;
  }
  // The largest counter is read and reaches the engine, which refuses it without changing
  // anything.
  const Answer far = decrypt("alice", field("counter", 4294967295LL));
  EXPECT_FALSE(far.ok);
  // The refusal comes from the session and not from argument reading, so it has no invalid-args
  // wording.
  EXPECT_EQ(far.value.get<std::string>().find("invalid args"), std::string::npos) << far.value;
  EXPECT_EQ(status("alice"), before);
  // An object with an extra key is read normally, and the untouched session still opens the
  // genuine message.
  EXPECT_EQ(decrypt("alice", field("extra", 1)).value, "genuine");
  // The two lines are the ones written by open_both; none of the failed decryptions logged
  // anything.
  EXPECT_TRUE(LogCapture::get().lines().size() == 2u) << "only the two init lines";
}

TEST_F(RatchetCommands, NonUtf8PlaintextIsConsumedAndAnsweredAsAnError) {
  // Our responder session for "alice" and, outside the application, Alice's own session.
  EXPECT_EQ(ok("init_ratchet_bob", bob_args("alice")), nullptr);
  const auto secret = unb64(Json(pair_.secret));
  // Alice's side is built outside the application from the same secret and Bob's prekey public
  // key, so it can encrypt bytes that encrypt_message, which takes a JSON string, could not carry.
  auto alice = crypto::TripleRatchet::initialize_alice(
      std::span<const std::uint8_t, 32>(secret.data(), 32),
      std::span<const std::uint8_t, 32>(pair_.bob_prekey->public_key.data(), 32), {});
  // Writes the message as the record decrypt_message reads, with the same five keys.
  auto as_record = [](const crypto::EncryptedMessage& m) {
    Json j = Json::object();
    j["ratchet_key"] = b64(m.header.ratchet_key);
    j["counter"] = m.header.counter;
    j["previous_counter"] = m.header.previous_counter;
    j["nonce"] = b64(m.nonce);
    j["ciphertext"] = b64(m.ciphertext);
    return j;
  };
  struct Case {
    std::vector<std::uint8_t> plaintext;
    std::string answer;
  };
  // 0xFF can never start a UTF-8 sequence, so it fails at index 0; 0xE2 0x80 after "ok" begins a
  // three-byte sequence that ends early at index 2.
  const Case cases[] = {
      {{0xFF}, "invalid utf-8 sequence of 1 bytes from index 0"},
      {{'o', 'k', 0xE2, 0x80}, "incomplete utf-8 byte sequence from index 2"},
  };
  std::uint32_t received = 0;
  for (const auto& c : cases) {
    auto m = alice.encrypt(c.plaintext);
    ASSERT_TRUE(m.has_value());
    const Json record = as_record(*m);
    EXPECT_EQ(decrypt("alice", record).value, c.answer);
    // The receive count rises although the answer is an error, so the message was used up before
    // its text was checked.
    EXPECT_EQ(status("alice")["messages_received"], ++received) << "the message was consumed";
    const Answer again = decrypt("alice", record);
    EXPECT_FALSE(again.ok);
    // The second attempt still fails, but with a different text, because the message was already
    // consumed.
    EXPECT_NE(again.value, c.answer) << "a consumed message does not decrypt twice";
  }
}

TEST_F(RatchetCommands, ConcurrentEncryptionsForOnePeerTakeConsecutiveCounters) {
  open_both();
  std::vector<std::future<Answer>> pending;
  // All eight calls are sent before any answer is awaited, so they are handled together.
  for (int i = 0; i < 8; ++i) {
    Json a = Json::object();
    a["peerDeviceId"] = "bob";
    a["plaintext"] = "m" + std::to_string(i);
    pending.push_back(invoke_async("encrypt_message", a));
  }
  // A set ignores the order of answers; a repeated counter would leave it with fewer than eight
  // entries.
  std::set<std::uint32_t> counters;
  std::vector<Json> messages;
  for (auto& f : pending) {
    const Answer a = f.get();
    ASSERT_TRUE(a.ok) << a.value;
    counters.insert(a.value["counter"].get<std::uint32_t>());
    messages.push_back(a.value);
  }
  // The eight calls took counters 0 to 7 with none repeated or skipped, and the send count agrees.
  EXPECT_EQ(counters, (std::set<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(status("bob")["messages_sent"], 8);
  // Each message opens on the other side, taken in the order the calls were sent, whatever
  // counters they got.
  for (const auto& m : messages) EXPECT_TRUE(decrypt("alice", m).ok);
}

}  // namespace
}  // namespace vur_rovu::desktop
