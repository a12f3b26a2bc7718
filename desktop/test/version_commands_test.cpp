// The protocol-version commands.
#include "native_commands.hpp"

namespace vur_rovu::desktop {
namespace {

using namespace command_tests;

// Each command is invoked with JSON arguments and checked for success and for its exact compact
// answer or error text; afterwards the negotiation log lines are counted.
TEST_F(NativeCommands, VersionCommandsAnswerTheirValuesAndTexts) {
  // Expected answers for the two protocol versions, compared byte for byte against the compact
  // dump of the result.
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
  // The cases show that negotiation ignores unknown and repeated entries in theirVersions and
  // falls back to version 1 when the list is empty. theirMinimum must be a known version and fit
  // in u8, as the 0 and 300 cases show. The wrap and parse cases reuse the same wire values, so
  // they also check that the two commands are inverses.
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
  // Successful answers compare by compact dump; failures carry a string, which is compared
  // directly.
  for (const auto& c : cases) {
    const Answer a = invoke(c.cmd, Json::parse(c.args));
    const std::string where = std::string(c.cmd) + " " + c.args;
    EXPECT_EQ(a.ok, c.ok) << where << " -> " << a.value.dump();
    EXPECT_EQ(c.ok ? a.value.dump() : a.value.get<std::string>(), c.answer) << where;
  }
  // One log line per successful negotiation, none for failures or the other commands.
  const auto logged = lines_with("Protocol version negotiated");
  // The table has five successful negotiations, so five lines are expected.
  ASSERT_EQ(logged.size(), 5u);
  // The lines follow case order: the first success negotiated version 2, the second version 1.
  EXPECT_NE(logged[0].find("version=2 pq=true"), std::string::npos) << logged[0];
  EXPECT_NE(logged[1].find("version=1 pq=false"), std::string::npos) << logged[1];
  // A total of five shows that no other command and no failure wrote any log line.
  EXPECT_EQ(LogCapture::get().lines().size(), 5u);
}

}  // namespace
}  // namespace vur_rovu::desktop
