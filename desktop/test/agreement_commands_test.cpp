// The key-agreement command.
#include "native_commands.hpp"

namespace vur_rovu::desktop {
namespace {

using namespace command_tests;

// Argument reading comes before the identity slot check: a missing or malformed bundle fails with
// the argument error even when no keypair is stored. Only a bundle that reads gets through to the
// no-keypair answer. That answer also arrives before any Base64 text is decoded.
TEST_F(NativeCommands, InitiateReadsTheBundleBeforeLookingAtTheSlot) {
  const char* cmd = "vpqx3dh_initiate";
  // The reading error comes first, even with an empty slot.
  EXPECT_EQ(invoke(cmd, Json::object()).value,
            invalid_args("theirBundle", cmd,
                         "command vpqx3dh_initiate missing required key theirBundle"));
  // A five-element array is read as the positional form of the bundle, which needs six elements,
  // so the reading error reports the length.
  EXPECT_EQ(
      invoke(cmd, Json::parse(R"({"theirBundle":["a","b","c","d",[1,"a","b","c","d",0]]})")).value,
      invalid_args("theirBundle", cmd,
                   "invalid length 5, expected struct SerializedPreKeyBundle with 6 "
                   "elements"));
  // A readable bundle, every Base64 text invalid: the slot is checked before any decoding.
  const Json garbage = Json::parse(
      R"({"theirBundle":{"identity_key":"!","identity_dh_key":"!","pq_identity_key":"!",
          "kem_identity_key":"!","signed_pre_key":[1,"!","!","!","!",0]}})");
  EXPECT_EQ(invoke(cmd, garbage).value, kNoKeypairText);
}

// Each case replaces one part of a valid peer bundle and expects the exact reading error, wrapped
// as an invalid `theirBundle` argument. The cases pin down the order of checks. Array elements are
// read one by one before the length is judged. Missing fields are reported in declaration order,
// and only after every present field has been type-checked. The signed prekey's id must fit in u32
// and its timestamp must be an integer that fits in i64.
TEST_F(NativeCommands, InitiateReportsTheReadingErrorsOfNestedRecords) {
  const Peer peer = make_peer();
  const Json& good = peer.bundle;
  const Json good_spk = good["signed_pre_key"];
  // Copies the good bundle and replaces one top-level key, so each case differs from a valid
  // bundle in exactly one place.
  auto with = [&](const char* key, Json value) {
    Json b = good;
    b[key] = std::move(value);
    return b;
  };
  // Replaces one key inside the signed prekey, then puts that prekey back into a copy of the
  // bundle through `with`.
  auto spk_with = [&](const char* key, Json value) {
    Json s = good_spk;
    s[key] = std::move(value);
    return with("signed_pre_key", s);
  };
  Json missing_two = good;
  missing_two.erase("identity_key");
  missing_two.erase("pq_identity_key");
  // Both a missing identity_key and a wrongly typed kem_identity_key are present here, yet the
  // expected error is the type error. Missing fields are therefore only reported after all present
  // fields have been read.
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
  // Every case must fail, and its text must equal invalid_args for the `theirBundle` key with the
  // case's inner message.
  for (const auto& c : cases) {
    Json args = Json::object();
    args["theirBundle"] = c.bundle;
    const Answer a = invoke("vpqx3dh_initiate", args);
    EXPECT_FALSE(a.ok) << c.name;
    EXPECT_EQ(a.value, invalid_args("theirBundle", "vpqx3dh_initiate", c.inner)) << c.name;
  }
}

// Runs the agreement against the keypair stored by keypair() for a range of bundle shapes.
// Successful answers must carry the stored identity's public keys, fixed-size outputs and the
// right one-time key id. Failing ones must return the exact error text. Base64 errors surface
// without a prefix. One-time key problems carry the "Key exchange failed: " prefix. A bad
// signature wins over a bad one-time key.
TEST_F(NativeCommands, InitiateRunsTheAgreementWithTheStoredIdentity) {
  const Json own = keypair();
  const Peer peer = make_peer();
  const Json& good = peer.bundle;
  const Json spk = good["signed_pre_key"];
  // The same signed prekey in its positional form: id, public_key, kem_public_key,
  // classical_signature, pq_signature, timestamp.
  const Json spk_array =
      Json::array({spk["id"], spk["public_key"], spk["kem_public_key"], spk["classical_signature"],
                   spk["pq_signature"], spk["timestamp"]});
  auto with = [&](const char* key, Json value) {
    Json b = good;
    b[key] = std::move(value);
    return b;
  };
  const Json opk =
      Json::parse(R"({"id":9,"public_key":"UFJFS0VZUFJFS0VZUFJFS0VZUFJFS0VZUFJFS0VZMTI="})");
  Json bad_signature = good;
  {
    // Flipping the low bit of the first signature byte keeps the text valid Base64 but makes the
    // classical signature check fail.
    auto sig = unb64(spk["classical_signature"]);
    sig[0] ^= 1;
    bad_signature["signed_pre_key"]["classical_signature"] = b64(sig);
  }
  Json bad_signature_bad_opk = bad_signature;
  // Keeps the broken signature and also gives an undecodable one-time key. The expected "Invalid
  // signature" shows the signature is checked before the one-time key.
  bad_signature_bad_opk["one_time_pre_key"] = Json::parse(R"({"id":4,"public_key":"!"})");
  struct Case {
    const char* name;
    Json bundle;
    std::optional<std::uint32_t> used_opk;  // on success
    std::string error;                      // empty for success
  };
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
              // The smallest i64 is written as -9223372036854775807 - 1 because
              // 9223372036854775808 does not fit in long long as a literal. The agreement still
              // succeeds with it as the timestamp.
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
  // Collects every shared secret, so the end of the test can confirm that no two successful
  // agreements gave the same secret.
  std::set<std::string> secrets;
  std::size_t successes = 0;
  for (const auto& c : cases) {
    Json args = Json::object();
    args["theirBundle"] = c.bundle;
    const Answer a = invoke("vpqx3dh_initiate", args);
    if (!c.error.empty()) {
      EXPECT_FALSE(a.ok) << c.name;
      EXPECT_EQ(a.value, c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(a.ok) << c.name << ": " << a.value.dump();
    ++successes;
    const Json& r = a.value;
    // The answer must have exactly these two keys, in this order.
    EXPECT_EQ(keys_of(r), (std::vector<std::string>{"shared_secret", "init_message"})) << c.name;
    EXPECT_EQ(unb64(r["shared_secret"]).size(), 32u) << c.name;
    secrets.insert(r["shared_secret"].get<std::string>());
    const Json& m = r["init_message"];
    EXPECT_EQ(keys_of(m),
              (std::vector<std::string>{"identity_key", "identity_dh_key", "pq_identity_key",
                                        "ephemeral_key", "kem_ciphertext",
                                        "used_one_time_prekey_id", "signed_prekey_id", "version"}))
        << c.name;
    // The init message echoes the stored identity's public keys: identity_key, then dh_public_key
    // as identity_dh_key, then pq_verifying_key as pq_identity_key.
    EXPECT_EQ(m["identity_key"], own["identity_key"]) << c.name;
    EXPECT_EQ(m["identity_dh_key"], own["dh_public_key"]) << c.name;
    EXPECT_EQ(m["pq_identity_key"], own["pq_verifying_key"]) << c.name;
    EXPECT_EQ(unb64(m["ephemeral_key"]).size(), 32u) << c.name;
    EXPECT_EQ(unb64(m["kem_ciphertext"]).size(), 1088u) << c.name;
    // The id is null when the bundle had no usable one-time key, and 9 when one was given in
    // either object or array form.
    EXPECT_EQ(m["used_one_time_prekey_id"], c.used_opk ? Json(*c.used_opk) : Json(nullptr))
        << c.name;
    // The signed prekey id from the peer bundle, expected to be 77, is carried into every init
    // message.
    EXPECT_EQ(m["signed_prekey_id"], 77) << c.name;
    const std::string dumped = r.dump();
    // The last 13 characters of the dump are `"version":2}}`. This shows version is the last key
    // of init_message and init_message is the last key of the answer.
    EXPECT_EQ(dumped.substr(dumped.size() - 13), R"("version":2}})") << c.name;
  }
  EXPECT_EQ(secrets.size(), successes) << "every agreement draws its own secret";
  // Exactly one completion log line is expected for each successful agreement; failed cases add
  // none.
  EXPECT_EQ(lines_with("VPQX3DH initiation complete (post-quantum key exchange)").size(),
            successes);
}

// A bundle built only from this side's own keypair and its own generate_signed_prekey answer must
// pass both signature checks. The signed prekey id 5 must come back in the init message.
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

}  // namespace
}  // namespace vur_rovu::desktop
