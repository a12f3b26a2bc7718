// The native commands over the crypto engine and the application state, called the way the
// page's bridge calls them: through the router installed in a headless application.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "routed_app.hpp"
#include "vur_rovu/base/base64.hpp"
#include "vur_rovu/bundle.h"
#include "vur_rovu/desktop/app_state.hpp"
#include "vur_rovu/desktop/command_router.hpp"
#include "vur_rovu/desktop/log.hpp"
#include "vur_rovu/hybrid_keys.h"
#include "vur_rovu/ratchet.h"
#include "vur_rovu/shell/app.hpp"
#include "vur_rovu/shell/headless/backend.hpp"

namespace vur_rovu::desktop {
namespace {

using namespace std::chrono_literals;
using shell::headless::HeadlessBackend;
using Answer = HeadlessBackend::Answer;

// The error text a command answers when it needs the identity slot but no keypair has been
// generated yet.
constexpr const char* kNoIdentityKeypair = "No identity keypair generated";
// The protocol text that session_status answers for an existing session.
constexpr std::string_view kProtocol =
    "V2 (Vur Protocol \xE2\x80\x94 VPQX3DH + Triple Ratchet + Ascon-AEAD128)";

// Every log line of the process, for the checks of which commands log what.
class LogCapture {
 public:
  // On first call, installs a process-wide logger with the default filter whose sink appends to
  // this capture. The capture is allocated and never freed, so the sink can keep calling add for
  // as long as the process lives. If some logger was already installed, the process aborts,
  // because later checks of logged lines would then see nothing.
  static LogCapture& get() {
    static LogCapture* capture = [] {
      auto* c = new LogCapture;
      auto logger = std::make_shared<Logger>(LogFilter::defaults(), false,
                                             [c](std::string_view line) { c->add(line); });
      if (!install_global_logger(std::move(logger))) std::abort();
      return c;
    }();
    return *capture;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }
  // Answers a copy taken under the lock, so a test can scan it while commands keep logging.
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  void add(std::string_view line) {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
  }
  // Guards lines_, because the sink's appends and a test's reads can come from different threads.
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Lists the keys in the object's iteration order; tests compare the result with a fixed list to
// check the order in which an answer lays out its fields.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// Decodes a Base64 JSON string. A text that fails to decode fails the current test and gives an
// empty vector, so the caller can continue to its own checks.
std::vector<std::uint8_t> unb64(const Json& text) {
  auto bytes = base::base64_decode(text.get<std::string>());
  EXPECT_TRUE(bytes.has_value()) << text;
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

std::string b64(std::span<const std::uint8_t> bytes) { return base::base64_encode(bytes); }
// Makes n bytes all equal to fill and encodes them; it is used for keys of a chosen wrong length,
// such as 31 bytes where 32 are needed.
std::string b64_of_size(std::size_t n, std::uint8_t fill = 7) {
  return base::base64_encode(std::vector<std::uint8_t>(n, fill));
}

// Builds the text the router answers when an argument cannot be read. For example,
// invalid_args("prekeyId", "generate_signed_prekey", inner) gives "invalid args `prekeyId` for
// command `generate_signed_prekey`: " followed by inner.
std::string invalid_args(std::string_view key, std::string_view cmd, std::string_view inner) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(cmd) +
         "`: " + std::string(inner);
}

class NativeCommands : public ::testing::Test {
 protected:
  // Every test gets fresh state and a freshly started headless app with the router installed. The
  // log capture is cleared first, so a test sees only the lines its own calls produced. A fatal
  // ASSERT here ends SetUp early, and gtest then skips the test body.
  void SetUp() override {
    LogCapture::get().clear();
    state_ = std::make_shared<AppState>();
    auto started = testing::HeadlessRouterApp::start(state_);
    ASSERT_TRUE(started.has_value()) << started.error();
    app_ = std::move(*started);
  }

  // Returns at once with a future for the answer; used for calls that must wait on a lock the test
  // holds.
  std::future<Answer> invoke_async(std::string_view cmd, const Json& args) {
    return app_->invoke_async(cmd, args);
  }

  Answer invoke(std::string_view cmd, const Json& args = Json::object()) {
    // Passes a sixty-second limit for the answer.
    return app_->invoke(cmd, args, 60s);
  }

  // The answer's value on success; fails the test (naming the call) otherwise.
  Json ok(std::string_view cmd, const Json& args = Json::object()) {
    Answer a = invoke(cmd, args);
    EXPECT_TRUE(a.ok) << cmd << " " << args.dump() << " -> " << a.value.dump();
    return a.value;
  }

  // A keypair in the slot; answers it.
  Json keypair() { return ok("generate_keypair"); }

  // A prekey bundle of a peer made by the engine itself, in the object form.
  struct Peer {
    std::optional<crypto::HybridIdentityKeyPair> identity;
    std::optional<crypto::HybridSignedPreKey> prekey;
    Json bundle;
  };
  // Builds a peer's identity and signed prekey (id 77) with the engine itself. It then writes
  // their public parts as the bundle object the commands read, each key in Base64. The optionals
  // keep the secret halves for tests that need them. EXPECT is used rather than ASSERT because
  // ASSERT can only be used in a function that returns void.
  static Peer make_peer() {
    Peer p;
    auto identity = crypto::HybridIdentityKeyPair::generate();
    EXPECT_TRUE(identity.has_value());
    p.identity.emplace(std::move(*identity));
    auto prekey = p.identity->generate_signed_prekey(77);
    EXPECT_TRUE(prekey.has_value());
    p.prekey.emplace(std::move(*prekey));
    Json spk = Json::object();
    spk["id"] = p.prekey->id;
    spk["public_key"] = b64(p.prekey->public_key);
    spk["kem_public_key"] = b64(p.prekey->kem_public_key);
    spk["classical_signature"] = b64(p.prekey->classical_signature);
    spk["pq_signature"] = b64(p.prekey->pq_signature);
    spk["timestamp"] = p.prekey->timestamp;
    p.bundle = Json::object();
    p.bundle["identity_key"] = b64(p.identity->identity_key());
    p.bundle["identity_dh_key"] = b64(p.identity->dh_public_key());
    p.bundle["pq_identity_key"] = b64(p.identity->pq_verifying_key());
    p.bundle["kem_identity_key"] = b64(p.identity->kem_encapsulation_key());
    p.bundle["signed_pre_key"] = spk;
    return p;
  }

  std::shared_ptr<AppState> state_;
  std::unique_ptr<testing::HeadlessRouterApp> app_;
};

// Answers the captured lines that contain text anywhere, whether in the message or in a field
// value.
std::vector<std::string> lines_with(std::string_view text) {
  std::vector<std::string> out;
  for (auto& line : LogCapture::get().lines()) {
    if (line.find(text) != std::string::npos) out.push_back(line);
  }
  return out;
}

// ---- protocol versions

TEST_F(NativeCommands, VersionCommandsAnswerTheirValuesAndTexts) {
  // The compact JSON each version's description answers, with keys in the order the answer keeps.
  const std::string v2 =
      R"j({"version":2,"is_post_quantum":true,"aead":"Ascon-AEAD128","kex":"VPQX3DH (X25519 + ML-KEM-768)","ratchet":"Triple Ratchet"})j";
  const std::string v1 =
      R"j({"version":1,"is_post_quantum":false,"aead":"ChaCha20-Poly1305","kex":"X3DH (X25519)","ratchet":"Double Ratchet"})j";
  struct Case {
    const char* cmd;
    const char* args;
    bool ok;
    std::string answer;  // the compact JSON on success, the error text otherwise
  };
  // negotiate_version picks the highest version both sides know: unknown values such as 7, 9, 0
  // and 255 in their list are ignored, and an empty list falls back to V1. An unknown minimum is
  // an error, and so is a minimum of V2 when only V1 is shared. theirMinimum must fit a u8, so 300
  // is refused while reading. wrap puts the version before the payload, and parse splits the two
  // apart again. Symbol 32 is the blank at offset 1. get_crypto_version ignores its arguments,
  // even when they are an array.
  const Case cases[] = {
      {"negotiate_version", R"({"theirVersions":[1,2],"theirMinimum":1})", true, v2},
      {"negotiate_version", R"({"theirVersions":[1],"theirMinimum":1})", true, v1},
      {"negotiate_version", R"({"theirVersions":[],"theirMinimum":1})", true, v1},
      {"negotiate_version", R"({"theirVersions":[7,2,9],"theirMinimum":2})", true, v2},
      {"negotiate_version", R"({"theirVersions":[2,2,0,255],"theirMinimum":2})", true, v2},
      {"negotiate_version", R"({"theirVersions":[1],"theirMinimum":2})", false,
       "Protocol error: No compatible protocol version: ours min=V1, theirs min=V2, "
       "negotiated=V1"},
      {"negotiate_version", R"({"theirVersions":[1,2],"theirMinimum":0})", false,
       "Protocol error: Unknown protocol version: 0"},
      {"negotiate_version", R"({"theirVersions":[2],"theirMinimum":300})", false,
       invalid_args("theirMinimum", "negotiate_version",
                    "invalid value: integer `300`, expected u8")},
      {"negotiate_version", R"({"theirVersions":[1,2]})", false,
       invalid_args("theirMinimum", "negotiate_version",
                    "command negotiate_version missing required key theirMinimum")},
      {"negotiate_version", R"({})", false,
       invalid_args("theirVersions", "negotiate_version",
                    "command negotiate_version missing required key theirVersions")},
      {"wrap_versioned_message", R"({"version":2,"payloadB64":""})", true, R"("Ag==")"},
      {"wrap_versioned_message", R"({"version":1,"payloadB64":"AQID"})", true, R"("AQECAw==")"},
      {"wrap_versioned_message", R"({"version":3,"payloadB64":"not base64!"})", false,
       "Protocol error: Unknown protocol version: 3"},
      {"wrap_versioned_message", R"({"version":2,"payloadB64":"AQI"})", false, "Invalid padding"},
      {"parse_versioned_message", R"({"wireB64":"Ag=="})", true,
       R"({"is_post_quantum":true,"payload":"","version":2})"},
      {"parse_versioned_message", R"({"wireB64":"AQECAw=="})", true,
       R"({"is_post_quantum":false,"payload":"AQID","version":1})"},
      {"parse_versioned_message", R"({"wireB64":""})", false,
       "Protocol error: Empty versioned message"},
      {"parse_versioned_message", R"({"wireB64":"BQE="})", false,
       "Protocol error: Unknown protocol version: 5"},
      {"parse_versioned_message", R"({"wireB64":"A g=="})", false, "Invalid symbol 32, offset 1."},
      {"get_crypto_version", R"({"any":1})", true, R"("Vur Protocol V2")"},
      {"get_crypto_version", R"([])", true, R"("Vur Protocol V2")"},
      {"is_post_quantum", R"({})", true, "true"},
  };
  for (const auto& c : cases) {
    const Answer a = invoke(c.cmd, Json::parse(c.args));
    const std::string where = std::string(c.cmd) + " " + c.args;
    EXPECT_EQ(a.ok, c.ok) << where << " -> " << a.value.dump();
    // On success the compact dump is compared with the row; on failure the answer is a JSON string
    // holding the error text.
    EXPECT_EQ(c.ok ? a.value.dump() : a.value.get<std::string>(), c.answer) << where;
  }
  // One log line per successful negotiation, none for failures or the other commands.
  const auto logged = lines_with("Protocol version negotiated");
  // Five rows negotiate successfully, each logging one line; the first two in table order are V2
  // and V1.
  ASSERT_EQ(logged.size(), 5u);
  EXPECT_NE(logged[0].find("version=2 pq=true"), std::string::npos) << logged[0];
  EXPECT_NE(logged[1].find("version=1 pq=false"), std::string::npos) << logged[1];
  // These five are the only lines logged: the wrap, parse, version and post-quantum commands add
  // none.
  EXPECT_EQ(LogCapture::get().lines().size(), 5u);
}

// ---- identity keys

TEST_F(NativeCommands, GenerateKeypairAnswersAllEightKeysInOrder) {
  // The answer lists the four public keys first, then the four secret ones.
  const Json pair = keypair();
  EXPECT_EQ(keys_of(pair),
            (std::vector<std::string>{"identity_key", "dh_public_key", "pq_verifying_key",
                                      "kem_encapsulation_key", "signing_key", "dh_secret_key",
                                      "pq_signing_key", "kem_decapsulation_key"}));
  // These are lengths of the Base64 texts, not of the bytes: 32 bytes take 11 groups of four
  // characters, the last one padded, which makes 44.
  const std::size_t lengths[] = {44, 44, 2604, 1580, 44, 44, 5376, 88};
  std::size_t i = 0;
  for (const auto& [key, value] : pair.items()) {
    EXPECT_EQ(value.get<std::string>().size(), lengths[i++]) << key;
  }
  // The answer uses the compact form, with no blank anywhere in the dump.
  EXPECT_EQ(pair.dump().find(' '), std::string::npos);
  EXPECT_EQ(lines_with("Generated hybrid identity keypair").size(), 1u);
  // A second call draws a new keypair, so the identity key differs from the first one.
  EXPECT_NE(keypair()["identity_key"], pair["identity_key"]);
}

TEST_F(NativeCommands, GenerateSignedPrekeyChecksItsArgumentThenTheSlot) {
  const char* cmd = "generate_signed_prekey";
  // With no keypair yet, a readable id gets the slot's error. None of the bad rows below mentions
  // the slot, although the slot is still empty, so argument reading happens first.
  EXPECT_EQ(invoke(cmd, Json::parse(R"({"prekeyId":1})")).value, kNoIdentityKeypair);
  struct Case {
    const char* args;
    std::string inner;
  };
  // prekeyId must be a JSON integer within the u32 range: negative values, 4294967296, fractions
  // and strings are all refused while reading.
  const Case bad[] = {
      {R"({})", "command generate_signed_prekey missing required key prekeyId"},
      {R"({"prekeyId":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"prekeyId":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"prekeyId":1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"prekeyId":"1"})", "invalid type: string \"1\", expected u32"},
  };
  for (const auto& c : bad) {
    const Answer a = invoke(cmd, Json::parse(c.args));
    EXPECT_FALSE(a.ok) << c.args;
    EXPECT_EQ(a.value, invalid_args("prekeyId", cmd, c.inner)) << c.args;
  }
  // Reading failures and the empty-slot failure log nothing.
  EXPECT_TRUE(LogCapture::get().lines().empty());
}

TEST_F(NativeCommands, SignedPrekeySignsWithTheLatestKeypair) {
  // After two generations in a row the slot holds only the second keypair, and the signatures must
  // match that one.
  const Json first = keypair();
  const Json second = keypair();
  // Both ends of the u32 range are accepted and echoed back as the id.
  for (const std::uint32_t id : {0u, 4294967295u}) {
    const auto before = static_cast<std::int64_t>(std::time(nullptr));
    Json args = Json::object();
    args["prekeyId"] = id;
    const Json spk = ok("generate_signed_prekey", args);
    const auto after = static_cast<std::int64_t>(std::time(nullptr));
    EXPECT_EQ(keys_of(spk),
              (std::vector<std::string>{"id", "public_key", "kem_public_key", "classical_signature",
                                        "pq_signature", "timestamp", "spk_secret", "kem_spk_dk"}));
    EXPECT_EQ(spk["id"], id);
    EXPECT_GE(spk["timestamp"].get<std::int64_t>(), before);
    // The timestamp is in seconds and must lie between the two clock reads around the call, with
    // one second of slack above.
    EXPECT_LE(spk["timestamp"].get<std::int64_t>(), after + 1);
    EXPECT_EQ(spk["public_key"].get<std::string>().size(), 44u);
    EXPECT_EQ(spk["kem_public_key"].get<std::string>().size(), 1580u);
    EXPECT_EQ(spk["classical_signature"].get<std::string>().size(), 88u);
    EXPECT_EQ(spk["pq_signature"].get<std::string>().size(), 4412u);
    EXPECT_EQ(spk["spk_secret"].get<std::string>().size(), 44u);
    EXPECT_EQ(spk["kem_spk_dk"].get<std::string>().size(), 88u);

    // The signatures verify with the second identity and not with the first.
    for (const Json* identity : {&second, &first}) {
      // Only the fields the signature check reads are filled: the identity keys, and the prekey's
      // public keys and signatures.
      crypto::HybridPreKeyBundle bundle;
      bundle.identity_key = unb64((*identity)["identity_key"]);
      bundle.pq_identity_key = unb64((*identity)["pq_verifying_key"]);
      bundle.signed_pre_key.public_key = unb64(spk["public_key"]);
      bundle.signed_pre_key.kem_public_key = unb64(spk["kem_public_key"]);
      bundle.signed_pre_key.classical_signature = unb64(spk["classical_signature"]);
      bundle.signed_pre_key.pq_signature = unb64(spk["pq_signature"]);
      EXPECT_EQ(bundle.verify_signatures().has_value(), identity == &second);
    }
  }
}

// ---- key agreement

TEST_F(NativeCommands, InitiateReadsTheBundleBeforeLookingAtTheSlot) {
  const char* cmd = "vpqx3dh_initiate";
  // The reading error comes first, even with an empty slot.
  EXPECT_EQ(invoke(cmd, Json::object()).value,
            invalid_args("theirBundle", cmd,
                         "command vpqx3dh_initiate missing required key theirBundle"));
  // The array has five elements where six are needed; this reading error still comes before the
  // empty-slot error.
  EXPECT_EQ(
      invoke(cmd, Json::parse(R"({"theirBundle":["a","b","c","d",[1,"a","b","c","d",0]]})")).value,
      invalid_args("theirBundle", cmd,
                   "invalid length 5, expected struct SerializedPreKeyBundle with 6 "
                   "elements"));
  // A readable bundle, every Base64 text invalid: the slot is checked before any decoding.
  const Json garbage = Json::parse(
      R"({"theirBundle":{"identity_key":"!","identity_dh_key":"!","pq_identity_key":"!",
          "kem_identity_key":"!","signed_pre_key":[1,"!","!","!","!",0]}})");
  EXPECT_EQ(invoke(cmd, garbage).value, kNoIdentityKeypair);
}

TEST_F(NativeCommands, InitiateReportsTheReadingErrorsOfNestedRecords) {
  // Starts from an engine-made bundle that reads well, and each row breaks one part of it.
  const Peer peer = make_peer();
  const Json& good = peer.bundle;
  const Json good_spk = good["signed_pre_key"];
  auto with = [&](const char* key, Json value) {
    Json b = good;
    b[key] = std::move(value);
    return b;
  };
  auto spk_with = [&](const char* key, Json value) {
    Json s = good_spk;
    s[key] = std::move(value);
    return with("signed_pre_key", s);
  };
  // With two fields missing, the error names only the first one in declaration order.
  Json missing_two = good;
  missing_two.erase("identity_key");
  missing_two.erase("pq_identity_key");
  Json typed_and_missing = good;
  typed_and_missing.erase("identity_key");
  typed_and_missing["kem_identity_key"] = 5;
  Json spk_missing = good_spk;
  spk_missing.erase("timestamp");
  struct Case {
    const char* name;
    Json bundle;
    std::string inner;
  };
  // The bundle and its signed prekey may each be an object or a positional array of six elements.
  // An array with one element too few reports the expected length, and one with an element too
  // many reports "fewer elements". The optional one-time prekey has an id and a key, or two
  // elements. Only the first problem is reported: array elements are read in order, and a wrong
  // type comes before a missing field.
  const Case cases[] = {
      {"bundle is a string", Json("x"),
       R"(invalid type: string "x", expected struct SerializedPreKeyBundle)"},
      {"array elements read in order", Json::parse("[1,2,3,4,5,6,7]"),
       "invalid type: integer `1`, expected a string"},
      {"first missing field in declaration order", missing_two, "missing field `identity_key`"},
      {"type error before missing field", typed_and_missing,
       "invalid type: integer `5`, expected a string"},
      {"signed prekey is null", with("signed_pre_key", nullptr),
       "invalid type: null, expected struct SerializedSignedPreKeyPublic"},
      {"signed prekey array of 5",
       with("signed_pre_key", Json::parse("[1,\"a\",\"b\",\"c\",\"d\"]")),
       "invalid length 5, expected struct SerializedSignedPreKeyPublic with 6 elements"},
      {"signed prekey array of 7",
       with("signed_pre_key", Json::parse("[1,\"a\",\"b\",\"c\",\"d\",0,0]")),
       "invalid length 7, expected fewer elements in array"},
      {"signed prekey without timestamp", with("signed_pre_key", spk_missing),
       "missing field `timestamp`"},
      {"id -1", spk_with("id", -1), "invalid value: integer `-1`, expected u32"},
      {"id 4294967296", spk_with("id", 4294967296LL),
       "invalid value: integer `4294967296`, expected u32"},
      {"timestamp 1.5", spk_with("timestamp", 1.5),
       "invalid type: floating point `1.5`, expected i64"},
      {"timestamp text", spk_with("timestamp", "0"), R"(invalid type: string "0", expected i64)"},
      {"one-time prekey is a number", with("one_time_pre_key", 3),
       "invalid type: integer `3`, expected struct SerializedOneTimePreKey"},
      {"one-time prekey array of 1", with("one_time_pre_key", Json::parse("[1]")),
       "invalid length 1, expected struct SerializedOneTimePreKey with 2 elements"},
      {"one-time prekey without key", with("one_time_pre_key", Json::parse(R"({"id":1})")),
       "missing field `public_key`"},
      {"bundle array without its sixth element",
       Json::array({good["identity_key"], good["identity_dh_key"], good["pq_identity_key"],
                    good["kem_identity_key"], good_spk}),
       "invalid length 5, expected struct SerializedPreKeyBundle with 6 elements"},
  };
  // Every row fails while reading, so the slot, empty in this test, is never reached and each
  // answer is wrapped by invalid_args.
  for (const auto& c : cases) {
    Json args = Json::object();
    args["theirBundle"] = c.bundle;
    const Answer a = invoke("vpqx3dh_initiate", args);
    EXPECT_FALSE(a.ok) << c.name;
    EXPECT_EQ(a.value, invalid_args("theirBundle", "vpqx3dh_initiate", c.inner)) << c.name;
  }
}

TEST_F(NativeCommands, InitiateRunsTheAgreementWithTheStoredIdentity) {
  const Json own = keypair();
  const Peer peer = make_peer();
  const Json& good = peer.bundle;
  const Json spk = good["signed_pre_key"];
  // The signed prekey in positional form, with its fields in declaration order.
  const Json spk_array =
      Json::array({spk["id"], spk["public_key"], spk["kem_public_key"], spk["classical_signature"],
                   spk["pq_signature"], spk["timestamp"]});
  auto with = [&](const char* key, Json value) {
    Json b = good;
    b[key] = std::move(value);
    return b;
  };
  // A one-time prekey with id 9, whose key is 44 Base64 characters with one padding sign, so 32
  // bytes.
  const Json opk =
      Json::parse(R"({"id":9,"public_key":"UFJFS0VZUFJFS0VZUFJFS0VZUFJFS0VZUFJFS0VZMTI="})");
  Json bad_signature = good;
  {
    // Flipping the lowest bit of the first byte breaks the classical signature while every length
    // stays valid.
    auto sig = unb64(spk["classical_signature"]);
    sig[0] ^= 1;
    bad_signature["signed_pre_key"]["classical_signature"] = b64(sig);
  }
  Json bad_signature_bad_opk = bad_signature;
  // Adds an unusable one-time key on top of the bad signature, to show that the signature check
  // runs first.
  bad_signature_bad_opk["one_time_pre_key"] = Json::parse(R"({"id":4,"public_key":"!"})");
  struct Case {
    const char* name;
    Json bundle;
    std::optional<std::uint32_t> used_opk;  // on success
    std::string error;                      // empty for success
  };
  // The rows that succeed show what the command accepts: a null or absent one-time key, a null
  // sixth array element, unknown keys, an empty kem_identity_key, and the smallest i64 timestamp.
  // The rows that fail answer plain texts without the invalid_args wrapper, because decoding and
  // checking come after reading. A one-time key that is not valid Base64 is reported as a wrong
  // length.
  const Case cases[] = {
      {"no one-time key", good, std::nullopt, ""},
      {"one-time key null", with("one_time_pre_key", nullptr), std::nullopt, ""},
      {"array with null last",
       Json::array({good["identity_key"], good["identity_dh_key"], good["pq_identity_key"],
                    good["kem_identity_key"], spk, nullptr}),
       std::nullopt, ""},
      {"signed prekey as array", with("signed_pre_key", spk_array), std::nullopt, ""},
      {"one-time key", with("one_time_pre_key", opk), 9u, ""},
      {"one-time key as array", with("one_time_pre_key", Json::array({9, opk["public_key"]})), 9u,
       ""},
      {"unknown keys ignored", with("extra", Json::object()), std::nullopt, ""},
      {"empty kem identity key", with("kem_identity_key", ""), std::nullopt, ""},
      {"other timestamp",
       with("signed_pre_key",
            [&] {
              Json s = spk;
              // The smallest i64 is written as minus the largest, minus one, because
              // 9223372036854775808 alone does not fit a long long literal.
              s["timestamp"] = -9223372036854775807LL - 1;
              return s;
            }()),
       std::nullopt, ""},
      {"kem identity key not Base64", with("kem_identity_key", "AAA"), std::nullopt,
       "Invalid padding"},
      {"identity key not Base64", with("identity_key", "%%%%"), std::nullopt,
       "Invalid symbol 37, offset 0."},
      {"one-time key not Base64",
       with("one_time_pre_key", Json::parse(R"({"id":4,"public_key":"!"})")), std::nullopt,
       "Key exchange failed: Invalid OPK length"},
      {"one-time key empty", with("one_time_pre_key", Json::parse(R"({"id":4,"public_key":""})")),
       std::nullopt, "Key exchange failed: Invalid OPK length"},
      {"bad signature", bad_signature, std::nullopt, "Invalid signature"},
      {"bad signature beats bad one-time key", bad_signature_bad_opk, std::nullopt,
       "Invalid signature"},
  };
  std::set<std::string> secrets;
  std::size_t successes = 0;
  for (const auto& c : cases) {
    Json args = Json::object();
    args["theirBundle"] = c.bundle;
    const Answer a = invoke("vpqx3dh_initiate", args);
    // A failing row checks its text and skips the success checks.
    if (!c.error.empty()) {
      EXPECT_FALSE(a.ok) << c.name;
      EXPECT_EQ(a.value, c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(a.ok) << c.name << ": " << a.value.dump();
    ++successes;
    const Json& r = a.value;
    // The secret comes first, then the initiation message.
    EXPECT_EQ(keys_of(r), (std::vector<std::string>{"shared_secret", "init_message"})) << c.name;
    EXPECT_EQ(unb64(r["shared_secret"]).size(), 32u) << c.name;
    secrets.insert(r["shared_secret"].get<std::string>());
    const Json& m = r["init_message"];
    EXPECT_EQ(keys_of(m),
              (std::vector<std::string>{"identity_key", "identity_dh_key", "pq_identity_key",
                                        "ephemeral_key", "kem_ciphertext",
                                        "used_one_time_prekey_id", "signed_prekey_id", "version"}))
        << c.name;
    EXPECT_EQ(m["identity_key"], own["identity_key"]) << c.name;
    EXPECT_EQ(m["identity_dh_key"], own["dh_public_key"]) << c.name;
    EXPECT_EQ(m["pq_identity_key"], own["pq_verifying_key"]) << c.name;
    EXPECT_EQ(unb64(m["ephemeral_key"]).size(), 32u) << c.name;
    EXPECT_EQ(unb64(m["kem_ciphertext"]).size(), 1088u) << c.name;
    // The id of the one-time key that was used, or null when the bundle had none.
    EXPECT_EQ(m["used_one_time_prekey_id"], c.used_opk ? Json(*c.used_opk) : Json(nullptr))
        << c.name;
    // 77 is the id of the prekey that make_peer signs.
    EXPECT_EQ(m["signed_prekey_id"], 77) << c.name;
    const std::string dumped = r.dump();
    // "version":2}} is 13 characters long, so version must be the last key of init_message, and
    // init_message the last key of the answer.
    EXPECT_EQ(dumped.substr(dumped.size() - 13), R"("version":2}})") << c.name;
  }
  // Each success adds one distinct secret, so the set's size equals the number of successes, and
  // each success logs exactly one line.
  EXPECT_EQ(secrets.size(), successes) << "every agreement draws its own secret";
  EXPECT_EQ(lines_with("VPQX3DH initiation complete (post-quantum key exchange)").size(),
            successes);
}

// Feeds the app's own public answers back to it as a peer bundle. The signed prekey fields, copied
// by name, verify against its own identity, so the command succeeds and echoes prekey id 5.
TEST_F(NativeCommands, BundleFromOwnAnswersPassesTheSignatureChecks) {
  const Json own = keypair();
  const Json spk = ok("generate_signed_prekey", Json::parse(R"({"prekeyId":5})"));
  Json published = Json::object();
  for (const char* key :
       {"id", "public_key", "kem_public_key", "classical_signature", "pq_signature", "timestamp"}) {
    published[key] = spk[key];
  }
  Json bundle = Json::object();
  bundle["identity_key"] = own["identity_key"];
  bundle["identity_dh_key"] = own["dh_public_key"];
  bundle["pq_identity_key"] = own["pq_verifying_key"];
  bundle["kem_identity_key"] = own["kem_encapsulation_key"];
  bundle["signed_pre_key"] = published;
  Json args = Json::object();
  args["theirBundle"] = bundle;
  const Json r = ok("vpqx3dh_initiate", args);
  EXPECT_EQ(r["init_message"]["signed_prekey_id"], 5);
}

// ---- ratchet sessions

// Two sessions in one store: "bob" is our initiator session towards Bob, "alice" our
// responder session towards Alice, opened from the same secret and prekey.
struct SessionPair {
  // 32 bytes all equal to 0x42: the shared secret that both sessions start from.
  std::string secret = b64_of_size(32, 0x42);
  std::optional<crypto::HybridIdentityKeyPair> bob_identity;
  std::optional<crypto::HybridSignedPreKey> bob_prekey;
};

class RatchetCommands : public NativeCommands {
 protected:
  // Makes Bob's identity and signed prekey (id 1) outside the app; the public halves feed the
  // initiator and the secret halves feed the responder.
  void SetUp() override {
    NativeCommands::SetUp();
    auto identity = crypto::HybridIdentityKeyPair::generate();
    ASSERT_TRUE(identity.has_value());
    pair_.bob_identity.emplace(std::move(*identity));
    auto prekey = pair_.bob_identity->generate_signed_prekey(1);
    ASSERT_TRUE(prekey.has_value());
    pair_.bob_prekey.emplace(std::move(*prekey));
  }

  // Arguments for init_ratchet_alice towards peer: the shared secret, plus Bob's prekey public key
  // and KEM public key.
  Json alice_args(std::string peer) {
    Json a = Json::object();
    a["peerDeviceId"] = std::move(peer);
    a["sharedSecretB64"] = pair_.secret;
    a["theirSpkB64"] = b64(pair_.bob_prekey->public_key);
    a["theirKemEkB64"] = b64(pair_.bob_prekey->kem_public_key);
    return a;
  }
  // Arguments for init_ratchet_bob: the same secret with that prekey's secret and KEM
  // decapsulation key, so that a session opened from each set can talk to the other.
  Json bob_args(std::string peer) {
    Json a = Json::object();
    a["peerDeviceId"] = std::move(peer);
    a["sharedSecretB64"] = pair_.secret;
    a["ourSpkSecretB64"] = b64(pair_.bob_prekey->spk_secret.span());
    a["ourKemSpkDkB64"] = b64(pair_.bob_prekey->kem_spk_dk.span());
    return a;
  }
  // Each init answers null. Messages encrypted under "bob" are decrypted under "alice", and the
  // other way round.
  void open_both() {
    EXPECT_EQ(ok("init_ratchet_alice", alice_args("bob")), nullptr);
    EXPECT_EQ(ok("init_ratchet_bob", bob_args("alice")), nullptr);
  }
  Json encrypt(const std::string& peer, const std::string& text) {
    Json a = Json::object();
    a["peerDeviceId"] = peer;
    a["plaintext"] = text;
    return ok("encrypt_message", a);
  }
  // Answers the whole Answer rather than going through ok(), since many callers expect a failure.
  Answer decrypt(const std::string& peer, const Json& encrypted) {
    Json a = Json::object();
    a["peerDeviceId"] = peer;
    a["encrypted"] = encrypted;
    return invoke("decrypt_message", a);
  }
  Json status(const std::string& peer) {
    Json a = Json::object();
    a["peerDeviceId"] = peer;
    return ok("session_status", a);
  }

  SessionPair pair_;
};

TEST_F(RatchetCommands, InitCommandsCheckTheirArgumentsInOrderAndStoreNothingOnFailure) {
  struct Case {
    const char* cmd;
    const char* key;
    Json value;
    std::string answer;
  };
  // Lengths one byte short, one byte over, and 16 bytes, for keys that must be 32 bytes.
  const std::string x31 = b64_of_size(31), x33 = b64_of_size(33), x16 = b64_of_size(16);
  // Length errors are plain texts. Base64 errors name the bad symbol and its offset; 10 is the
  // line feed at offset 4. A value of the wrong JSON type, or null, is a reading error and comes
  // wrapped by invalid_args.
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
    // Each row starts from valid arguments for its command and spoils a single key.
    Json args = std::string_view(c.cmd) == "init_ratchet_alice" ? alice_args("p") : bob_args("p");
    args[c.key] = c.value;
    const Answer a = invoke(c.cmd, args);
    EXPECT_FALSE(a.ok) << c.cmd << " " << c.key;
    EXPECT_EQ(a.value, c.answer) << c.cmd << " " << c.key;
  }
  // A bad secret together with a bad prekey answers only the secret's text.
  Json both_bad = alice_args("p");
  both_bad["sharedSecretB64"] = x31;
  both_bad["theirSpkB64"] = x16;
  // The secret is decoded and checked before the prekey, so when both are bad only the secret is
  // reported.
  EXPECT_EQ(invoke("init_ratchet_alice", both_bad).value, "Shared secret must be 32 bytes");
  Json missing = alice_args("p");
  missing.erase("theirSpkB64");
  EXPECT_EQ(invoke("init_ratchet_alice", missing).value,
            invalid_args("theirSpkB64", "init_ratchet_alice",
                         "command init_ratchet_alice missing required key theirSpkB64"));
  // No failed init left a session in the store or logged a line.
  EXPECT_EQ(ok("list_sessions"), Json::array());
  EXPECT_TRUE(LogCapture::get().lines().empty());
}

TEST_F(RatchetCommands, MessagesRoundTripBetweenTheTwoSessions) {
  open_both();
  ASSERT_EQ(lines_with("Triple Ratchet session initialized (Alice/initiator)").size(), 1u);
  ASSERT_EQ(lines_with("Triple Ratchet session initialized (Bob/responder)").size(), 1u);
  // The initiator's log line carries the peer id as a field.
  EXPECT_NE(lines_with("Alice/initiator")[0].find("peer="), std::string::npos);
  EXPECT_NE(lines_with("Alice/initiator")[0].find("bob"), std::string::npos);
  // A fresh session answers zero counts and the protocol text, with keys in this order.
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
  // rfind from position 0 checks that the text starts with the prefix.
  EXPECT_EQ(refused.value.get<std::string>().rfind("Crypto error: ", 0), 0u) << refused.value;

  // Cleared so that the check at the end covers only the encrypt, decrypt and status calls.
  LogCapture::get().clear();
  const std::string texts[] = {"hello \xE2\x80\x94 world", "", "third"};
  std::vector<Json> sent;
  for (const auto& t : texts) sent.push_back(encrypt("bob", t));
  EXPECT_EQ(keys_of(sent[0]),
            (std::vector<std::string>{"ratchet_key", "counter", "previous_counter", "nonce",
                                      "ciphertext"}));
  // Counters start at 0 and rise by one per message in a chain.
  for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i]["counter"], i);
  // An empty plaintext still yields a 16-byte ciphertext: the tag with nothing before it.
  EXPECT_EQ(unb64(sent[1]["ciphertext"]).size(), 16u) << "the empty text is the tag alone";
  EXPECT_EQ(status("bob")["messages_sent"], 3);
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const Answer a = decrypt("alice", sent[i]);
    EXPECT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value, Json(texts[i]));
  }
  EXPECT_EQ(status("alice")["messages_received"], 3);

  // The reply carries a new ratchet key: the initiator's sending count starts over.
  const Json reply = encrypt("alice", "reply");
  EXPECT_EQ(decrypt("bob", reply).value, "reply");
  EXPECT_EQ(status("bob")["messages_sent"], 0);
  EXPECT_EQ(status("bob")["messages_received"], 1);
  EXPECT_TRUE(LogCapture::get().lines().empty()) << "encrypt, decrypt and status log nothing";
}

TEST_F(RatchetCommands, DecryptChecksInOrderAndAFailureLeavesTheSessionUnchanged) {
  open_both();
  const Json genuine = encrypt("bob", "genuine");
  auto field = [&](const char* key, Json value) {
    Json m = genuine;
    m[key] = std::move(value);
    return m;
  };
  // The positional form with an extra sixth element, cut down to n elements: as_array(4) is too
  // short and as_array(6) is too long.
  auto as_array = [&](std::size_t n) {
    Json a = Json::array({genuine["ratchet_key"], genuine["counter"], genuine["previous_counter"],
                          genuine["nonce"], genuine["ciphertext"], "extra"});
    while (a.size() > n) a.erase(a.size() - 1);
    return a;
  };
  // Flips the top bit of the first ciphertext byte; every length stays valid, so only
  // authentication can fail.
  auto tampered = [&] {
    auto ct = unb64(genuine["ciphertext"]);
    ct[0] ^= 0x80;
    return field("ciphertext", b64(ct));
  }();
  Json missing_nonce = genuine;
  missing_nonce.erase("nonce");
  // The prefix of every reading error for the encrypted argument.
  const std::string wrapped = "invalid args `encrypted` for command `decrypt_message`: ";
  struct Case {
    const char* name;
    std::string peer;
    Json encrypted;
    std::string answer;
  };
  // The checks run in this order. First the record's shape is read, so a bad shape wins even for
  // an unknown peer. Next the peer is looked up, so an unknown peer wins over a bad key length.
  // Then come the Base64 and length checks of the ratchet key, the nonce and the ciphertext, and
  // finally authentication. Symbol 42 is the '*' and 61 the '=' at offset 2.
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
  // A snapshot of the responder's status; every failing row must leave it equal, counts included.
  const Json before = status("alice");
  for (const auto& c : cases) {
    const Answer a = decrypt(c.peer, c.encrypted);
    EXPECT_FALSE(a.ok) << c.name;
    EXPECT_EQ(a.value, c.answer) << c.name;
    EXPECT_EQ(status("alice"), before) << c.name;
  }
  // The largest counter is read and reaches the engine, which refuses it without changing
  // anything.
  const Answer far = decrypt("alice", field("counter", 4294967295LL));
  EXPECT_FALSE(far.ok);
  EXPECT_EQ(far.value.get<std::string>().find("invalid args"), std::string::npos) << far.value;
  EXPECT_EQ(status("alice"), before);
  // An object with an extra key is read normally, and the untouched session still opens the
  // genuine message.
  EXPECT_EQ(decrypt("alice", field("extra", 1)).value, "genuine");
  // Decrypt failures and the successful decrypt add nothing after the lines open_both logged.
  EXPECT_TRUE(LogCapture::get().lines().size() == 2u) << "only the two init lines";
}

TEST_F(RatchetCommands, NonUtf8PlaintextIsConsumedAndAnsweredAsAnError) {
  // Our responder session for "alice" and, outside the application, Alice's own session.
  EXPECT_EQ(ok("init_ratchet_bob", bob_args("alice")), nullptr);
  // Alice's session is made with the engine directly, from the same secret and Bob's prekey public
  // key as alice_args, so it pairs with the app's responder. Working with the engine lets it
  // encrypt arbitrary bytes, which encrypt_message cannot send because its plaintext argument is a
  // JSON string.
  const auto secret = unb64(Json(pair_.secret));
  auto alice = crypto::TripleRatchet::initialize_alice(
      std::span<const std::uint8_t, 32>(secret.data(), 32),
      std::span<const std::uint8_t, 32>(pair_.bob_prekey->public_key.data(), 32), {});
  // Writes an engine message in the record form decrypt_message reads, with each byte field in
  // Base64.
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
  // Two kinds of bad UTF-8: a byte that cannot start a character, and a three-byte sequence cut
  // off after two bytes at index 2.
  const Case cases[] = {
      {{0xFF}, "invalid utf-8 sequence of 1 bytes from index 0"},
      {{'o', 'k', 0xE2, 0x80}, "incomplete utf-8 byte sequence from index 2"},
  };
  std::uint32_t received = 0;
  for (const auto& c : cases) {
    auto m = alice.encrypt(c.plaintext);
    ASSERT_TRUE(m.has_value());
    const Json record = as_record(*m);
    // The decryption itself succeeds and advances the received count; only turning the bytes into
    // text fails.
    EXPECT_EQ(decrypt("alice", record).value, c.answer);
    EXPECT_EQ(status("alice")["messages_received"], ++received) << "the message was consumed";
    // Replaying the record fails with a different text, because the session has moved past that
    // message.
    const Answer again = decrypt("alice", record);
    EXPECT_FALSE(again.ok);
    EXPECT_NE(again.value, c.answer) << "a consumed message does not decrypt twice";
  }
}

TEST_F(RatchetCommands, ConcurrentEncryptionsForOnePeerTakeConsecutiveCounters) {
  open_both();
  std::vector<std::future<Answer>> pending;
  // Eight encrypt calls for the same peer are in flight at once.
  for (int i = 0; i < 8; ++i) {
    Json a = Json::object();
    a["peerDeviceId"] = "bob";
    a["plaintext"] = "m" + std::to_string(i);
    pending.push_back(invoke_async("encrypt_message", a));
  }
  std::set<std::uint32_t> counters;
  std::vector<Json> messages;
  for (auto& f : pending) {
    ASSERT_EQ(f.wait_for(60s), std::future_status::ready);
    const Answer a = f.get();
    ASSERT_TRUE(a.ok) << a.value;
    counters.insert(a.value["counter"].get<std::uint32_t>());
    messages.push_back(a.value);
  }
  // Each call took its own counter, from 0 to 7 with none repeated or skipped, so the session
  // updates did not interleave.
  EXPECT_EQ(counters, (std::set<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(status("bob")["messages_sent"], 8);
  // All eight decrypt at the responder, whatever order their counters came back in.
  for (const auto& m : messages) EXPECT_TRUE(decrypt("alice", m).ok);
}

// ---- session store

TEST_F(RatchetCommands, SessionStoreListsAndRemovesById) {
  // Before any session exists, the list is empty, status answers only exists false, and removing
  // an unknown id answers false and logs nothing.
  EXPECT_EQ(ok("list_sessions"), Json::array());
  EXPECT_EQ(status("anyone").dump(), R"({"exists":false})");
  Json remove_args = Json::object();
  remove_args["peerDeviceId"] = "anyone";
  EXPECT_EQ(ok("remove_session", remove_args), false);
  EXPECT_TRUE(lines_with("Session removed").empty());
  EXPECT_EQ(invoke("remove_session").value,
            invalid_args("peerDeviceId", "remove_session",
                         "command remove_session missing required key peerDeviceId"));
  // The peer id must be a JSON string; a number is a reading error.
  EXPECT_EQ(invoke("session_status", Json::parse(R"({"peerDeviceId":1})")).value,
            invalid_args("peerDeviceId", "session_status",
                         "invalid type: integer `1`, expected a string"));

  // Two inits for one id leave one session, the second; both answer null and log.
  EXPECT_EQ(ok("init_ratchet_alice", alice_args("bob")), nullptr);
  const Json from_first = encrypt("bob", "x");
  EXPECT_EQ(ok("init_ratchet_alice", alice_args("bob")), nullptr);
  // Each of the two inits logged its own line.
  EXPECT_EQ(lines_with("Alice/initiator").size(), 2u);
  EXPECT_EQ(status("bob")["messages_sent"], 0) << "the replacing session is fresh";
  // The replacing session draws a new ratchet key.
  EXPECT_NE(encrypt("bob", "y")["ratchet_key"], from_first["ratchet_key"]);
  // Ids are compared exactly: the empty id, a change of case, and a trailing blank each make a
  // separate session.
  EXPECT_EQ(ok("init_ratchet_alice", alice_args("")), nullptr);
  EXPECT_EQ(ok("init_ratchet_bob", bob_args("Bob")), nullptr);
  EXPECT_EQ(ok("init_ratchet_bob", bob_args("bob ")), nullptr);

  const Json listed = ok("list_sessions");
  std::multiset<std::string> ids;
  for (const auto& id : listed) ids.insert(id.get<std::string>());
  // A multiset, because the list's order is not checked, while a duplicate id would still show.
  EXPECT_EQ(ids, (std::multiset<std::string>{"", "Bob", "bob", "bob "}));

  LogCapture::get().clear();
  remove_args["peerDeviceId"] = "bob";
  // Removing answers whether a session was there, and logs a line only when it was.
  EXPECT_EQ(ok("remove_session", remove_args), true);
  ASSERT_EQ(lines_with("Session removed").size(), 1u);
  EXPECT_NE(lines_with("Session removed")[0].find("peer="), std::string::npos);
  EXPECT_EQ(ok("remove_session", remove_args), false);
  EXPECT_EQ(lines_with("Session removed").size(), 1u);
  EXPECT_EQ(status("bob").dump(), R"({"exists":false})");
  // Only the exact id was removed; the similar ids remain.
  EXPECT_EQ(status("Bob")["exists"], true);
  EXPECT_EQ(status("bob ")["exists"], true);
  Json enc = Json::object();
  enc["peerDeviceId"] = "bob";
  enc["plaintext"] = "gone";
  EXPECT_EQ(invoke("encrypt_message", enc).value, "No session for peer: bob");
  enc["peerDeviceId"] = "";
  EXPECT_TRUE(invoke("encrypt_message", enc).ok) << "the empty id is an id like any other";
}

// ---- the two locks

TEST_F(RatchetCommands, EachMemberHasItsOwnLock) {
  open_both();
  {
    // With the identity slot held elsewhere, identity commands wait; session commands run.
    auto identity = state_->identity.try_lock();
    ASSERT_TRUE(identity.has_value());
    auto keypair_call = invoke_async("generate_keypair", Json::object());
    auto prekey_call = invoke_async("generate_signed_prekey", Json::parse(R"({"prekeyId":1})"));
    // The session store has its own lock, so session commands finish while the identity lock is
    // held.
    EXPECT_TRUE(invoke("list_sessions").ok);
    EXPECT_TRUE(encrypt("bob", "meanwhile").is_object());
    // Still waiting after 300 ms is taken as blocked on the identity lock.
    EXPECT_EQ(keypair_call.wait_for(300ms), std::future_status::timeout);
    identity.reset();
    ASSERT_EQ(keypair_call.wait_for(60s), std::future_status::ready);
    EXPECT_TRUE(keypair_call.get().ok);
    // Asked for the lock after generate_keypair had it queued? Either order is a valid
    // answer here; what matters is that it completes once the slot is free.
    ASSERT_EQ(prekey_call.wait_for(60s), std::future_status::ready);
    // Only completion matters here, so the answer is not checked.
    prekey_call.get();
  }
  {
    // With the session store held, session commands wait; identity commands run.
    auto sessions = state_->sessions.try_lock();
    ASSERT_TRUE(sessions.has_value());
    auto list_call = invoke_async("list_sessions", Json::object());
    auto status_call = invoke_async("session_status", Json::parse(R"({"peerDeviceId":"bob"})"));
    // Identity commands finish while the session store's lock is held.
    EXPECT_TRUE(invoke("generate_keypair").ok);
    EXPECT_TRUE(invoke("generate_signed_prekey", Json::parse(R"({"prekeyId":2})")).ok);
    EXPECT_EQ(list_call.wait_for(300ms), std::future_status::timeout);
    sessions.reset();
    ASSERT_EQ(list_call.wait_for(60s), std::future_status::ready);
    ASSERT_EQ(status_call.wait_for(60s), std::future_status::ready);
    // The two sessions from open_both; "bob" has sent the single message encrypted in the first
    // block.
    EXPECT_EQ(list_call.get().value.size(), 2u);
    EXPECT_EQ(status_call.get().value["messages_sent"], 1);
  }
}

}  // namespace
}  // namespace vur_rovu::desktop
