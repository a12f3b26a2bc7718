// The session-store commands.
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "native_commands.hpp"
#include "vur_rovu/shell/runtime.hpp"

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

// Waits (yielding) until `done` holds; a condition that never comes fails the test.
template <class Condition>
bool eventually(Condition done) {
  const auto limit = std::chrono::steady_clock::now() + 60s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::yield();
  }
  return true;
}

Json peer_args(const std::string& peer) {
  Json a = Json::object();
  a["peerDeviceId"] = peer;
  return a;
}

// Cheap calls and store work interleaved: the cheap ones answer while the store is busy, and a
// store command called after store work that has already started takes effect after it.
TEST_F(RatchetCommands, CheapCallsNeverOvertakeStoreWorkStartedBeforeThem) {
  std::mutex mutex;
  std::vector<std::string> order;
  std::vector<Answer> answers;
  const auto record = [&](std::string name) {
    return [&, name](Answer a) {
      const std::lock_guard<std::mutex> hold(mutex);
      order.push_back(name);
      answers.push_back(std::move(a));
    };
  };
  const auto answered = [&] {
    const std::lock_guard<std::mutex> hold(mutex);
    return order.size();
  };

  auto held = state_->sessions.try_lock();
  ASSERT_TRUE(held.has_value());
  app_->send("init_ratchet_alice", alice_args("bob"), record("init"));
  ASSERT_TRUE(eventually([&] { return state_->sessions.queued() == 1; }));
  app_->send("session_status", peer_args("bob"), record("status"));
  app_->send("get_crypto_version", Json::object(), record("version"));
  app_->send("remove_session", peer_args("carol"), record("remove"));
  app_->send("is_post_quantum", Json::object(), record("pq"));
  ASSERT_TRUE(eventually([&] { return answered() == 2; }));
  ASSERT_TRUE(eventually([&] { return state_->sessions.queued() == 3; }))
      << "the store commands wait behind the initialisation";
  {
    const std::lock_guard<std::mutex> hold(mutex);
    EXPECT_EQ(order, (std::vector<std::string>{"version", "pq"}));
  }

  held.reset();
  ASSERT_TRUE(eventually([&] { return answered() == 5; }));
  const std::lock_guard<std::mutex> hold(mutex);
  // Each answers as its task ends; what counts is the order in which they took the store.
  std::map<std::string, Json> by_name;
  for (std::size_t i = 2; i < order.size(); ++i) by_name[order[i]] = answers[i].value;
  EXPECT_EQ(by_name.at("init"), nullptr);
  EXPECT_EQ(by_name.at("status").dump(),
            R"({"exists":true,"messages_received":0,"messages_sent":0,"protocol":")" +
                std::string(kProtocol) + R"("})")
      << "the status was called after the initialisation had started";
  EXPECT_EQ(by_name.at("remove"), false);
}

// With nothing of the store's in flight, the cheap commands are answered by the thread that
// received the call: they answer while every worker of the runtime is busy. Store work waits
// for a worker, and so does a cheap store command called after store work that has not yet
// begun.
TEST_F(RatchetCommands, CheapCallsAnswerWhileEveryWorkerIsBusy) {
  EXPECT_EQ(ok("init_ratchet_alice", alice_args("bob")), nullptr);
  shell::Runtime& runtime = shell::shared_runtime();
  const unsigned workers = runtime.thread_count();
  std::atomic<unsigned> busy{0};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  for (unsigned i = 0; i < workers; ++i) {
    runtime.spawn([&busy, released] {
      ++busy;
      released.wait();
    });
  }
  ASSERT_TRUE(eventually([&] { return busy.load() == workers; }));

  EXPECT_EQ(ok("get_crypto_version"), "Vur Protocol V2");
  EXPECT_EQ(status("bob")["exists"], true);
  EXPECT_EQ(ok("remove_session", peer_args("carol")), false);
  EXPECT_EQ(invoke("toggle_mute").value, "Voice calls are not yet available in the desktop app.");

  auto listed = invoke_async("list_sessions", Json::object());
  auto opened = invoke_async("init_ratchet_alice", alice_args("dave"));
  auto dave = invoke_async("session_status", peer_args("dave"));
  // Calls are handled in the order sent and answers go back in the order given, so once this
  // one is answered, the earlier ones would have been if they had been answered on the spot.
  EXPECT_EQ(ok("is_post_quantum"), true);
  EXPECT_EQ(listed.wait_for(0s), std::future_status::timeout) << "list_sessions runs on a worker";
  EXPECT_EQ(opened.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(dave.wait_for(0s), std::future_status::timeout)
      << "a status must not be answered before the initialisation called ahead of it";

  release.set_value();
  ASSERT_EQ(opened.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(opened.get().value, nullptr);
  ASSERT_EQ(dave.wait_for(60s), std::future_status::ready);
  EXPECT_TRUE(dave.get().ok);
  ASSERT_EQ(listed.wait_for(60s), std::future_status::ready);
  const Json ids = listed.get().value;
  EXPECT_NE(std::find(ids.begin(), ids.end(), "bob"), ids.end());
}

}  // namespace
}  // namespace vur_rovu::desktop
