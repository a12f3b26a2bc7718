// The identity-key commands.
#include "native_commands.hpp"

namespace vur_rovu::desktop {
namespace {

using namespace command_tests;

// The answer must list the eight keys in this order, with exactly the string lengths below. It
// must be dumped compactly with no spaces and log one line, and a second call must give a new
// identity key.
TEST_F(NativeCommands, GenerateKeypairAnswersAllEightKeysInOrder) {
  const Json pair = keypair();
  EXPECT_EQ(keys_of(pair),
            (std::vector<std::string>{"identity_key", "dh_public_key", "pq_verifying_key",
                                      "kem_encapsulation_key", "signing_key", "dh_secret_key",
                                      "pq_signing_key", "kem_decapsulation_key"}));
  // Indexed by position in the iteration order of items().
  const std::size_t lengths[] = {44, 44, 2604, 1580, 44, 44, 5376, 88};
  std::size_t i = 0;
  for (const auto& [key, value] : pair.items()) {
    EXPECT_EQ(value.get<std::string>().size(), lengths[i++]) << key;
  }
  EXPECT_EQ(pair.dump().find(' '), std::string::npos);
  EXPECT_EQ(lines_with("Generated hybrid identity keypair").size(), 1u);
  EXPECT_NE(keypair()["identity_key"], pair["identity_key"]);
}

// Argument errors come before the missing-keypair check, since these calls run with no keypair
// yet. Each error wraps the reader's text with the key and command name, and none of them writes a
// log line.
TEST_F(NativeCommands, GenerateSignedPrekeyChecksItsArgumentThenTheSlot) {
  const char* cmd = "generate_signed_prekey";
  EXPECT_EQ(invoke(cmd, Json::parse(R"({"prekeyId":1})")).value, kNoKeypairText);
  struct Case {
    const char* args;
    std::string inner;
  };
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
  EXPECT_TRUE(LogCapture::get().lines().empty());
}

// The prekey must be signed by the second of two keypairs. Ids at both ends of the u32 range are
// echoed back, and the timestamp must fall between clock reads taken around the call, with one
// second of slack.
TEST_F(NativeCommands, SignedPrekeySignsWithTheLatestKeypair) {
  const Json first = keypair();
  const Json second = keypair();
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
    EXPECT_LE(spk["timestamp"].get<std::int64_t>(), after + 1);
    EXPECT_EQ(spk["public_key"].get<std::string>().size(), 44u);
    EXPECT_EQ(spk["kem_public_key"].get<std::string>().size(), 1580u);
    EXPECT_EQ(spk["classical_signature"].get<std::string>().size(), 88u);
    EXPECT_EQ(spk["pq_signature"].get<std::string>().size(), 4412u);
    EXPECT_EQ(spk["spk_secret"].get<std::string>().size(), 44u);
    EXPECT_EQ(spk["kem_spk_dk"].get<std::string>().size(), 88u);

    // The signatures verify with the second identity and not with the first.
    for (const Json* identity : {&second, &first}) {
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

}  // namespace
}  // namespace vur_rovu::desktop
