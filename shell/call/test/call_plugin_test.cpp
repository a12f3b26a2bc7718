// The call plug-in's argument checks and the order of its steps, on a recording engine in a
// headless application; the GStreamer engine itself is exercised by the desktop end-to-end suite.

#include "vur_rovu/shell/call/call_plugin.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "plugin_harness.hpp"
#include "vur_rovu/shell/bridge.hpp"

namespace vur_rovu::shell::call {
namespace {

using plugins::testing::Harness;

class RecordingEngine final : public CallEngine {
 public:
  std::vector<std::string> steps;  // what reached the engine, in order
  bool microphone = true;
  bool automation_seen = false;

  Result<void> check_microphone() override {
    record("check_microphone");
    if (!microphone) return fail("the microphone could not be opened");
    return {};
  }
  Result<void> create(const std::string& id, const std::vector<IceServer>& servers,
                      CallEvents events) override {
    std::string step = "create " + id;
    for (const auto& server : servers) {
      for (const auto& url : server.urls) step += " " + url;
      if (!server.username.empty()) step += " as " + server.username;
    }
    record(step);
    std::lock_guard lock(mutex_);
    events_ = std::move(events);
    ++live_;
    return {};
  }
  void create_offer(const std::string& id, Done<std::string> done) override {
    record("create_offer " + id);
    done(std::string("v=0\r\noffer"));
  }
  void create_answer(const std::string& id, Done<std::string> done) override {
    record("create_answer " + id);
    done(std::string("v=0\r\nanswer"));
  }
  void set_description(const std::string& id, bool local, SdpType type, const std::string& sdp,
                       Done<void> done) override {
    record(std::string(local ? "set_local " : "set_remote ") +
           (type == SdpType::kOffer ? "offer " : "answer ") + id);
    if (sdp.find("unparsable") != std::string::npos) return done(fail("does not parse"));
    done({});
  }
  Result<void> add_candidate(const std::string& id, unsigned mline,
                             const std::string& candidate) override {
    record("add_candidate " + id + " " + std::to_string(mline) + " " + candidate);
    return {};
  }
  Result<void> set_muted(const std::string& id, bool muted) override {
    record("set_muted " + id + (muted ? " on" : " off"));
    return {};
  }
  void stats(const std::string& id, Done<CallStats> done) override {
    record("stats " + id);
    done(CallStats{10, 20, 1, 2});
  }
  void close(const std::string& id) override {
    record("close " + id);
    std::lock_guard lock(mutex_);
    --live_;
  }
  [[nodiscard]] std::size_t live_calls() const override {
    std::lock_guard lock(mutex_);
    return live_;
  }

  std::vector<std::string> taken() {
    std::lock_guard lock(mutex_);
    auto out = std::move(steps);
    steps.clear();
    return out;
  }
  CallEvents events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  void record(std::string step) {
    std::lock_guard lock(mutex_);
    steps.push_back(std::move(step));
  }
  mutable std::mutex mutex_;
  CallEvents events_;
  std::size_t live_ = 0;
};

AppConfig call_config() {
  AppConfig config;
  config.product_name = "Test";
  WindowConfig main;
  config.windows.push_back(main);
  WindowConfig other;
  other.label = "other";
  config.windows.push_back(other);
  for (std::string_view command : kCommands) {
    config.permissions.allow("plugin:call|" + std::string(command));
  }
  return config;
}

class CallPlugin : public ::testing::Test {
 protected:
  CallPlugin() : engine_(std::make_shared<RecordingEngine>()), app_(make_builder(), call_config()) {
    engine_->taken();  // the page's first load ends earlier calls: nothing to end
  }

  // Events the plug-in sends, as a native listener hears them.
  struct Heard {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::pair<std::string, Json>> events;
  };

  Builder make_builder() {
    Builder builder;
    auto engine = engine_;
    builder.plugin(call_plugin([engine](bool automation) {
      engine->automation_seen = automation;
      return engine;
    }));
    Plugin listener;
    listener.name = "listener";
    listener.setup = [heard = heard_](AppHandle& app) -> Result<void> {
      for (std::string_view name : {kCandidateEvent, kStateEvent, kTrackEvent}) {
        app.listen(std::string(name), [heard, name](const Json& payload) {
          std::lock_guard lock(heard->mutex);
          heard->events.emplace_back(std::string(name), payload);
          heard->arrived.notify_all();
        });
      }
      return {};
    };
    builder.plugin(std::move(listener));
    return builder;
  }

  Harness::Answer call(const std::string& command, const Json& args) {
    return app_.invoke("plugin:call|" + command, args);
  }

  std::shared_ptr<RecordingEngine> engine_;
  std::shared_ptr<Heard> heard_ = std::make_shared<Heard>();
  Harness app_;
};

const std::string kOffer = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n";

TEST_F(CallPlugin, ABadArgumentIsAClearErrorAndReachesNothing) {
  ASSERT_TRUE(call("create", {{"id", "c1"}}).ok);
  engine_->taken();
  const std::string huge_sdp = "v=0\r\n" + std::string(kMaxSdpBytes, 'a');
  struct Case {
    const char* command;
    Json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"create", Json::object(), "invalid args `id` for command `create`: missing or not a string"},
      {"create", {{"id", 7}}, "invalid args `id` for command `create`: missing or not a string"},
      {"create",
       {{"id", ""}},
       "invalid args `id` for command `create`: must be 1 to 64 characters"},
      {"create",
       {{"id", std::string(65, 'a')}},
       "invalid args `id` for command `create`: must be 1 to 64 characters"},
      {"create",
       {{"id", "a b"}},
       "invalid args `id` for command `create`: only letters, digits, \"-\" and \"_\""},
      {"create",
       {{"id", "c2"}, {"iceServers", "stun:x"}},
       "invalid args `iceServers` for command `create`: not a list"},
      {"create",
       {{"id", "c2"}, {"iceServers", Json::array({{{"urls", "http://x"}}})}},
       "invalid args `iceServers` for command `create`: not a stun:, turn: or turns: address: "
       "http://x"},
      {"create",
       {{"id", "c2"}, {"iceServers", Json::array({{{"urls", "turn:evil@x"}}})}},
       "invalid args `iceServers` for command `create`: not a stun:, turn: or turns: address: "
       "turn:evil@x"},
      {"create",
       {{"id", "c2"}, {"iceServers", Json::array({{{"urls", Json::array()}}})}},
       "invalid args `iceServers` for command `create`: urls must be a text or a list of 1 to 8 "
       "texts"},
      {"create",
       {{"id", "c2"}, {"iceServers", Json::array({{{"urls", "turn:x"}, {"username", 5}}})}},
       "invalid args `iceServers` for command `create`: username is not a string"},
      {"create",
       {{"id", "c2"}, {"iceServers", Json::array({{{"urls", "turn:x"}, {"credential", "a\nb"}}})}},
       "invalid args `iceServers` for command `create`: credential is too long or not printable"},
      {"create", {{"id", "c1"}}, "call `c1` exists"},
      {"create_offer", {{"id", "nope"}}, "no call `nope`"},
      {"set_remote_description",
       {{"id", "c1"}, {"type", "pranswer"}, {"sdp", kOffer}},
       "invalid args `type` for command `set_remote_description`: must be \"offer\" or \"answer\""},
      {"set_remote_description",
       {{"id", "c1"}, {"type", "offer"}},
       "invalid args `sdp` for command `set_remote_description`: missing or not a string"},
      {"set_remote_description",
       {{"id", "c1"}, {"type", "offer"}, {"sdp", "hello"}},
       "invalid args `sdp` for command `set_remote_description`: not a session description"},
      {"set_remote_description",
       {{"id", "c1"}, {"type", "offer"}, {"sdp", huge_sdp}},
       "invalid args `sdp` for command `set_remote_description`: larger than 65536 bytes"},
      {"set_remote_description",
       {{"id", "c1"}, {"type", "offer"}, {"sdp", "v=0\r\n\x01"}},
       "invalid args `sdp` for command `set_remote_description`: holds a character outside "
       "printable ASCII"},
      {"set_local_description",
       {{"id", "c1"}, {"type", "answer"}, {"sdp", kOffer}},
       "call `c1` cannot take an answer in this state"},
      {"set_remote_description",
       {{"id", "c1"}, {"type", "answer"}, {"sdp", kOffer}},
       "call `c1` cannot take an answer in this state"},
      {"create_answer", {{"id", "c1"}}, "call `c1` cannot take an answer in this state"},
      {"add_ice_candidate",
       {{"id", "c1"},
        {"candidate", "candidate:1 1 udp 1 1.2.3.4 5 typ host"},
        {"sdpMLineIndex", 0}},
       "call `c1` has no remote description yet"},
      {"add_ice_candidate",
       {{"id", "c1"}, {"candidate", 3}, {"sdpMLineIndex", 0}},
       "invalid args `candidate` for command `add_ice_candidate`: missing or not a string"},
      {"add_ice_candidate",
       {{"id", "c1"}, {"candidate", "foo"}, {"sdpMLineIndex", 0}},
       "invalid args `candidate` for command `add_ice_candidate`: not an ICE candidate line"},
      {"add_ice_candidate",
       {{"id", "c1"}, {"candidate", "candidate:1\r\na=x"}, {"sdpMLineIndex", 0}},
       "invalid args `candidate` for command `add_ice_candidate`: not an ICE candidate line"},
      {"add_ice_candidate",
       {{"id", "c1"}, {"candidate", "candidate:" + std::string(1100, '1')}, {"sdpMLineIndex", 0}},
       "invalid args `candidate` for command `add_ice_candidate`: longer than 1024 bytes"},
      {"add_ice_candidate",
       {{"id", "c1"}, {"candidate", "candidate:1"}, {"sdpMLineIndex", -1}},
       "invalid args `sdpMLineIndex` for command `add_ice_candidate`: missing or not a whole "
       "number from 0 to 63"},
      {"add_ice_candidate",
       {{"id", "c1"}, {"candidate", "candidate:1"}, {"sdpMLineIndex", 64}},
       "invalid args `sdpMLineIndex` for command `add_ice_candidate`: missing or not a whole "
       "number from 0 to 63"},
      {"set_muted",
       {{"id", "c1"}, {"muted", "yes"}},
       "invalid args `muted` for command `set_muted`: missing or not a boolean"},
      {"set_muted", {{"id", "c9"}, {"muted", true}}, "no call `c9`"},
      {"stats", {{"id", "c9"}}, "no call `c9`"},
      {"close", {{"id", "c9"}}, "no call `c9`"},
  };
  for (const Case& c : cases) {
    auto answer = call(c.command, c.args);
    EXPECT_FALSE(answer.ok) << c.command << " " << c.args.dump().substr(0, 120);
    EXPECT_EQ(answer.value, c.error) << c.command;
  }
  EXPECT_EQ(engine_->taken(), std::vector<std::string>{});
  EXPECT_EQ(engine_->live_calls(), 1U);
}

TEST_F(CallPlugin, TheCallerAndTheAnswererTakeTheirStepsInOrder) {
  const Json servers = Json::parse(
      R"([{"urls":["stun:stun.example:3478"]},{"urls":"turn:relay.example:3478?transport=udp",
          "username":"u","credential":"p"}])");
  ASSERT_TRUE(call("create", {{"id", "out"}, {"iceServers", servers}}).ok);
  auto offer = call("create_offer", {{"id", "out"}});
  ASSERT_TRUE(offer.ok) << offer.value;
  EXPECT_EQ(offer.value, "v=0\r\noffer");
  ASSERT_TRUE(
      call("set_local_description", {{"id", "out"}, {"type", "offer"}, {"sdp", kOffer}}).ok);
  // A second offer while one waits for its answer is out of order.
  EXPECT_FALSE(call("create_offer", {{"id", "out"}}).ok);
  ASSERT_TRUE(
      call("set_remote_description", {{"id", "out"}, {"type", "answer"}, {"sdp", kOffer}}).ok);
  ASSERT_TRUE(
      call("add_ice_candidate", {{"id", "out"},
                                 {"candidate", "a=candidate:1 1 udp 9 10.0.0.1 4000 typ host"},
                                 {"sdpMLineIndex", 0}})
          .ok);
  // The end of the other side's candidates.
  ASSERT_TRUE(
      call("add_ice_candidate", {{"id", "out"}, {"candidate", ""}, {"sdpMLineIndex", 0}}).ok);

  ASSERT_TRUE(call("create", {{"id", "in"}}).ok);
  ASSERT_TRUE(
      call("set_remote_description", {{"id", "in"}, {"type", "offer"}, {"sdp", kOffer}}).ok);
  EXPECT_FALSE(
      call("set_remote_description", {{"id", "in"}, {"type", "offer"}, {"sdp", kOffer}}).ok);
  auto answer = call("create_answer", {{"id", "in"}});
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, "v=0\r\nanswer");
  ASSERT_TRUE(
      call("set_local_description", {{"id", "in"}, {"type", "answer"}, {"sdp", kOffer}}).ok);
  ASSERT_TRUE(call("set_muted", {{"id", "in"}, {"muted", true}}).ok);
  auto stats = call("stats", {{"id", "in"}});
  ASSERT_TRUE(stats.ok);
  EXPECT_EQ(
      stats.value,
      Json::parse(R"({"bytesSent":10,"bytesReceived":20,"packetsSent":1,"packetsReceived":2})"));
  ASSERT_TRUE(call("close", {{"id", "in"}}).ok);
  EXPECT_FALSE(call("stats", {{"id", "in"}}).ok);

  EXPECT_EQ(engine_->taken(),
            (std::vector<std::string>{
                "create out stun:stun.example:3478 turn:relay.example:3478?transport=udp as u",
                "create_offer out", "set_local offer out", "set_remote answer out",
                "add_candidate out 0 candidate:1 1 udp 9 10.0.0.1 4000 typ host", "create in",
                "set_remote offer in", "create_answer in", "set_local answer in", "set_muted in on",
                "stats in", "close in"}));
  EXPECT_FALSE(engine_->automation_seen);
}

TEST_F(CallPlugin, AFailedStepLeavesTheStateAsItWas) {
  ASSERT_TRUE(call("create", {{"id", "c"}}).ok);
  auto refused =
      call("set_remote_description", {{"id", "c"}, {"type", "offer"}, {"sdp", "v=0 unparsable"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "does not parse");
  // Still stable with no remote side: an answer cannot be made, an offer can be taken.
  EXPECT_FALSE(call("create_answer", {{"id", "c"}}).ok);
  EXPECT_FALSE(
      call("add_ice_candidate", {{"id", "c"}, {"candidate", "candidate:1"}, {"sdpMLineIndex", 0}})
          .ok);
  EXPECT_TRUE(call("set_remote_description", {{"id", "c"}, {"type", "offer"}, {"sdp", kOffer}}).ok);
}

TEST_F(CallPlugin, CallsAreBoundedAndANewPageEndsThemAll) {
  for (std::size_t i = 0; i < kMaxCalls; ++i) {
    ASSERT_TRUE(call("create", {{"id", "c" + std::to_string(i)}}).ok);
  }
  auto over = call("create", {{"id", "extra"}});
  EXPECT_FALSE(over.ok);
  EXPECT_EQ(over.value, "too many calls");
  EXPECT_EQ(engine_->live_calls(), kMaxCalls);
  ASSERT_TRUE(call("close_all", Json::object()).ok);
  EXPECT_EQ(engine_->live_calls(), 0U);
  EXPECT_TRUE(call("create", {{"id", "c0"}}).ok);
}

TEST_F(CallPlugin, APageGoneWithoutUnloadingEndsTheCallsOfWindowMain) {
  ASSERT_TRUE(call("create", {{"id", "a"}}).ok);
  ASSERT_TRUE(call("create", {{"id", "b"}}).ok);
  engine_->taken();
  // Another window's page is none of the calls' business.
  ASSERT_TRUE(app_.handle().emit(kPageGoneEvent, {{"window", "other"}, {"reason", "crashed"}}));
  app_.on_main([] { return 0; });
  EXPECT_EQ(engine_->live_calls(), 2U);
  ASSERT_TRUE(app_.handle().emit(kPageGoneEvent, {{"window", "main"}, {"reason", "crashed"}}));
  app_.on_main([] { return 0; });
  EXPECT_EQ(engine_->live_calls(), 0U);
  EXPECT_EQ(engine_->taken(), (std::vector<std::string>{"close a", "close b"}));
  // The calls are gone for the page too, and new ones can be made.
  EXPECT_FALSE(call("stats", {{"id", "a"}}).ok);
  EXPECT_TRUE(call("create", {{"id", "a"}}).ok);
}

TEST_F(CallPlugin, EventsNameTheirCall) {
  ASSERT_TRUE(call("create", {{"id", "c"}}).ok);
  CallEvents events = engine_->events();
  events.on_candidate(0, "candidate:1 1 udp 9 10.0.0.1 4000 typ host");
  events.on_state("connected");
  events.on_track();
  std::unique_lock lock(heard_->mutex);
  heard_->arrived.wait(lock, [&] { return heard_->events.size() == 3; });
  using Event = std::pair<std::string, Json>;
  EXPECT_EQ(heard_->events[0], Event(kCandidateEvent, Json::parse(R"({"id":"c",
                "candidate":"candidate:1 1 udp 9 10.0.0.1 4000 typ host","sdpMLineIndex":0,
                "sdpMid":null})")));
  EXPECT_EQ(heard_->events[1],
            Event(kStateEvent, Json::parse(R"({"id":"c","state":"connected"})")));
  EXPECT_EQ(heard_->events[2], Event(kTrackEvent, Json::parse(R"({"id":"c"})")));
}

TEST_F(CallPlugin, OnlyWindowMainMayCall) {
  auto answer = app_.invoke("plugin:call|create", {{"id", "c"}}, "other");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(engine_->live_calls(), 0U);
}

TEST_F(CallPlugin, AMissingMicrophoneIsAnError) {
  EXPECT_TRUE(call("check_microphone", Json::object()).ok);
  engine_->microphone = false;
  auto refused = call("check_microphone", Json::object());
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "the microphone could not be opened");
}

}  // namespace
}  // namespace vur_rovu::shell::call
