// The application state's two locks, seen through the commands.
#include "native_commands.hpp"

namespace vur_rovu::desktop {
namespace {

using namespace command_tests;

TEST_F(RatchetCommands, EachMemberHasItsOwnLock) {
  open_both();
  {
    // With the identity slot held elsewhere, identity commands wait; session commands run.
    auto identity = state_->identity.try_lock();
    ASSERT_TRUE(identity.has_value());
    auto keypair_call = invoke_async("generate_keypair", Json::object());
    auto prekey_call = invoke_async("generate_signed_prekey", Json::parse(R"({"prekeyId":1})"));
    EXPECT_TRUE(invoke("list_sessions").ok);
    EXPECT_TRUE(encrypt("bob", "meanwhile").is_object());
    EXPECT_EQ(keypair_call.wait_for(300ms), std::future_status::timeout);
    identity.reset();
    EXPECT_TRUE(keypair_call.get().ok);
    // Asked for the lock after generate_keypair had it queued? Either order is a valid
    // answer here; what matters is that it completes once the slot is free.
    prekey_call.get();
  }
  {
    // With the session store held, session commands wait; identity commands run.
    auto sessions = state_->sessions.try_lock();
    ASSERT_TRUE(sessions.has_value());
    auto list_call = invoke_async("list_sessions", Json::object());
    auto status_call = invoke_async("session_status", Json::parse(R"({"peerDeviceId":"bob"})"));
    EXPECT_TRUE(invoke("generate_keypair").ok);
    EXPECT_TRUE(invoke("generate_signed_prekey", Json::parse(R"({"prekeyId":2})")).ok);
    EXPECT_EQ(list_call.wait_for(300ms), std::future_status::timeout);
    sessions.reset();
    EXPECT_EQ(list_call.get().value.size(), 2u);
    EXPECT_EQ(status_call.get().value["messages_sent"], 1);
  }
}

}  // namespace
}  // namespace vur_rovu::desktop
