// The session-store commands.
#include "native_commands.hpp"

namespace vur_rovu::desktop {
namespace {

using namespace command_tests;

TEST_F(RatchetCommands, SessionStoreListsAndRemovesById) {
  EXPECT_EQ(ok("list_sessions"), Json::array());
  EXPECT_EQ(status("anyone").dump(), R"({"exists":false})");
  Json remove_args = Json::object();
  remove_args["peerDeviceId"] = "anyone";
  EXPECT_EQ(ok("remove_session", remove_args), false);
  EXPECT_TRUE(lines_with("Session removed").empty());
  EXPECT_EQ(invoke("remove_session").value,
            invalid_args("peerDeviceId", "remove_session",
                         "command remove_session missing required key peerDeviceId"));
  EXPECT_EQ(invoke("session_status", Json::parse(R"({"peerDeviceId":1})")).value,
            invalid_args("peerDeviceId", "session_status",
                         "invalid type: integer `1`, expected a string"));

  // Two inits for one id leave one session, the second; both answer null and log.
  EXPECT_EQ(ok("init_ratchet_alice", alice_args("bob")), nullptr);
  const Json from_first = encrypt("bob", "x");
  EXPECT_EQ(ok("init_ratchet_alice", alice_args("bob")), nullptr);
  EXPECT_EQ(lines_with("Alice/initiator").size(), 2u);
  EXPECT_EQ(status("bob")["messages_sent"], 0) << "the replacing session is fresh";
  EXPECT_NE(encrypt("bob", "y")["ratchet_key"], from_first["ratchet_key"]);
  EXPECT_EQ(ok("init_ratchet_alice", alice_args("")), nullptr);
  EXPECT_EQ(ok("init_ratchet_bob", bob_args("Bob")), nullptr);
  EXPECT_EQ(ok("init_ratchet_bob", bob_args("bob ")), nullptr);

  const Json listed = ok("list_sessions");
  std::multiset<std::string> ids;
  for (const auto& id : listed) ids.insert(id.get<std::string>());
  EXPECT_EQ(ids, (std::multiset<std::string>{"", "Bob", "bob", "bob "}));

  LogCapture::get().clear();
  remove_args["peerDeviceId"] = "bob";
  EXPECT_EQ(ok("remove_session", remove_args), true);
  ASSERT_EQ(lines_with("Session removed").size(), 1u);
  EXPECT_NE(lines_with("Session removed")[0].find("peer="), std::string::npos);
  EXPECT_EQ(ok("remove_session", remove_args), false);
  EXPECT_EQ(lines_with("Session removed").size(), 1u);
  EXPECT_EQ(status("bob").dump(), R"({"exists":false})");
  EXPECT_EQ(status("Bob")["exists"], true);
  EXPECT_EQ(status("bob ")["exists"], true);
  Json enc = Json::object();
  enc["peerDeviceId"] = "bob";
  enc["plaintext"] = "gone";
  EXPECT_EQ(invoke("encrypt_message", enc).value, "No session for peer: bob");
  enc["peerDeviceId"] = "";
  EXPECT_TRUE(invoke("encrypt_message", enc).ok) << "the empty id is an id like any other";
}

}  // namespace
}  // namespace vur_rovu::desktop
