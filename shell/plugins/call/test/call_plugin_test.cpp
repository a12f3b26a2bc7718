// The call plug-in's argument checks and the order of its steps, on a recording engine in a
// headless application; the GStreamer engine itself is exercised by its own test and the desktop
// end-to-end suite.

#include "vur_rovu/shell/call/call_plugin.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "plugin_harness.hpp"
#include "vur_rovu/shell/bridge.hpp"

namespace vur_rovu::shell::call {
namespace {

using plugins::testing::Harness;

// Engine that performs no media work: it records each call it receives as a text step, answers at
// once with fixed values, and lets a test hold the microphone check or fire the call events it was
// given. Every member that touches shared state takes mutex_, because the plug-in calls the engine
// away from the main thread while the test reads it there.
class RecordingEngine final : public CallEngine {
 public:
  std::vector<std::string> steps;  // what reached the engine, in order
  bool microphone = true;
  bool automation_seen = false;
  // Set by the fixture's constructor; record() compares against it, so any expected step list
  // fails if a step ran on the loop's thread.
  std::thread::id main_thread;  // the loop's thread, which no engine step may take

  // While closed, the microphone check waits (a device that takes its time to open).
  void close_gate() {
    std::lock_guard lock(mutex_);
    gate_open_ = false;
  }
  // The flag changes under the lock, and the notify comes after the lock is released, so a waiting
  // check_microphone can take the mutex as soon as it wakes.
  void open_gate() {
    {
      std::lock_guard lock(mutex_);
      gate_open_ = true;
    }
    gate_.notify_all();
  }

  Result<void> check_microphone() override {
    // Recorded before the mutex is taken, because record() locks the same non-recursive mutex; the
    // step is therefore visible even while the check is still held at the gate.
    record("check_microphone");
    std::unique_lock lock(mutex_);
    // wait releases the mutex while blocked, so other engine calls and taken() can still run while
    // the gate is closed.
    gate_.wait(lock, [this] { return gate_open_; });
    if (!microphone) return fail("the microphone could not be opened");
    return {};
  }
  // Writes one step holding the id, every URL of every server, and " as <username>" where one is
  // given. The credential never appears, so a step such as "create out stun:a turn:b as u" is all
  // a test can compare.
  Result<void> create(const std::string& id, const std::vector<IceServer>& servers,
                      CallEvents events) override {
    std::string step = "create " + id;
    for (const auto& server : servers) {
      for (const auto& url : server.urls) step += " " + url;
      if (!server.username.empty()) step += " as " + server.username;
    }
    record(step);
    std::lock_guard lock(mutex_);
    // Only the events of the most recent create are kept, so a test that fires events must create
    // exactly one call first.
    events_ = std::move(events);
    // live_ rises by one on each create and falls by one on each close; live_calls() reports it,
    // which is how the tests see the plug-in's call bound and its page-gone clean-up.
    ++live_;
    return {};
  }
  void create_offer(const std::string& id, Done<std::string> done) override {
    record("create_offer " + id);
    // This text is not a full description; tests pass kOffer to set_local_description instead,
    // since this engine parses nothing.
    done(std::string("v=0\r\noffer"));
  }
  void create_answer(const std::string& id, Done<std::string> done) override {
    record("create_answer " + id);
    done(std::string("v=0\r\nanswer"));
  }
  void set_description(const std::string& id, Side side, SdpType type, const std::string& sdp,
                       Done<void> done) override {
    record(std::string(side == Side::kLocal ? "set_local " : "set_remote ") +
           (type == SdpType::kOffer ? "offer " : "answer ") + id);
    // Any description containing "unparsable" fails here, after the plug-in's own checks have
    // passed, so a test can observe an engine refusal and whether the call's state survives it.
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
    // The fields arrive in the page's answer as bytesSent 10, bytesReceived 20, packetsSent 1,
    // packetsReceived 2 and totalAudioEnergy 0.5, as the ordered test checks.
    done(CallStats{10, 20, 1, 2, 0.5});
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

  // Returns the steps so far and starts a new list. clear() is needed because a moved-from vector
  // is only valid, not guaranteed empty.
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
  // Takes the step by value so the thread note can be appended before the step is moved into the
  // list.
  void record(std::string step) {
    std::lock_guard lock(mutex_);
    if (std::this_thread::get_id() == main_thread) step += " (on the main thread)";
    steps.push_back(std::move(step));
  }
  mutable std::mutex mutex_;
  std::condition_variable gate_;
  bool gate_open_ = true;
  CallEvents events_;
  std::size_t live_ = 0;
};

// Two windows: the first keeps its default label, and a second, "other", lets a test call the
// plug-in or report a page gone from a window that is not the main one.
AppConfig call_config() {
  AppConfig config;
  config.product_name = "Test";
  WindowConfig main;
  config.windows.push_back(main);
  WindowConfig other;
  other.label = "other";
  config.windows.push_back(other);
  // Every plug-in command is granted, so a refusal seen by the tests comes from the plug-in's own
  // checks.
  for (const CommandName& command : kCommands) config.permissions.allow(std::string(command.key));
  return config;
}

class CallPlugin : public ::testing::Test {
 protected:
  // engine_, made_ and heard_ are declared before app_, so they exist when make_builder() copies
  // them while app_ is being built; reordering the members would hand the plug-in empty pointers.
  CallPlugin() : engine_(std::make_shared<RecordingEngine>()), app_(make_builder(), call_config()) {
    // Runs a lambda on the application's loop to learn which thread is the main one.
    engine_->main_thread = app_.on_main([] { return std::this_thread::get_id(); });
  }
  // A call left open would have the application wait for its page as it ends.
  ~CallPlugin() override {
    // A zero wait only polls: if the application has not ended yet, close_all is sent before the
    // harness tears it down.
    if (app_.ended().wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      (void)call("close_all", Json::object());
    }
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
    // Every engine the plug-in requests is this one shared recording engine. made_ counts the
    // requests, and the automation flag is kept so that tests can check which value was passed.
    builder.plugin(call_plugin([engine, made = made_](bool automation) {
      ++*made;
      engine->automation_seen = automation;
      return engine;
    }));
    Plugin listener;
    listener.name = "listener";
    // A second plug-in that listens for the three call events as native code and stores each one
    // under its name, waking heard().
    listener.setup = [heard = heard_](AppHandle& app) -> Result<void> {
      for (std::string_view name : {kCandidateEvent, kStateEvent, kEndingEvent}) {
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
    // Plug-in commands are addressed as "plugin:call|<command>".
    return app_.invoke("plugin:call|" + command, args);
  }

  // Waits until `count` events were heard.
  std::vector<std::pair<std::string, Json>> heard(std::size_t count) {
    std::unique_lock lock(heard_->mutex);
    // Returns every event heard so far, which may be more than count, in the order they arrived.
    heard_->arrived.wait(lock, [&] { return heard_->events.size() >= count; });
    return heard_->events;
  }

  std::shared_ptr<RecordingEngine> engine_;
  std::shared_ptr<int> made_ = std::make_shared<int>(0);  // engines the factory made
  std::shared_ptr<Heard> heard_ = std::make_shared<Heard>();
  Harness app_;
};

// A description as a browser sends it: the session's lines and one audio section.
const std::string kSession = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n";
// Each attribute line here, namely ice-ufrag, ice-pwd, fingerprint and the m= line itself, is one
// the description test removes to get a specific refusal.
const std::string kAudio =
    "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\na=ice-ufrag:abcd\r\n"
    "a=ice-pwd:0123456789abcdefghijkl\r\na=fingerprint:sha-256 AB:CD\r\na=setup:actpass\r\n"
    "a=mid:0\r\na=rtpmap:111 opus/48000/2\r\n";
// The same text serves as both offer and answer; the recording engine reads neither, and the
// plug-in's checks accept it either way.
const std::string kOffer = kSession + kAudio;

TEST_F(CallPlugin, ABadArgumentIsAClearErrorAndReachesNothing) {
  // c1 lets the cases reach checks that need an existing call: a duplicate id, state order, and a
  // candidate before any remote side.
  ASSERT_TRUE(call("create", {{"id", "c1"}}).ok);
  // Discards the create step, so that the final comparison sees only what the bad arguments
  // reached.
  engine_->taken();
  // 5 bytes of "v=0\r\n" plus kMaxSdpBytes more is past the bound, yet still opens like a
  // description, so the size check is what refuses it.
  const std::string huge_sdp = "v=0\r\n" + std::string(kMaxSdpBytes, 'a');
  struct Case {
    const char* command;
    Json args;
    std::string error;
  };
  // Each case is a command, its arguments and the exact error text expected; the plug-in must
  // refuse every one before any engine step is taken.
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
  // Cases run one after another on the same c1, so a case that wrongly succeeded could change the
  // state that later cases see.
  for (const Case& c : cases) {
    auto answer = call(c.command, c.args);
    // The dump is cut at 120 characters, so that the oversized description does not flood the
    // failure message.
    EXPECT_FALSE(answer.ok) << c.command << " " << c.args.dump().substr(0, 120);
    EXPECT_EQ(answer.value, c.error) << c.command;
  }
  // An empty step list proves that no refused command reached the engine.
  EXPECT_EQ(engine_->taken(), std::vector<std::string>{});
  // Only c1 is left: neither a refused create nor a refused close changed the count.
  EXPECT_EQ(engine_->live_calls(), 1U);
}

TEST_F(CallPlugin, TheCallerAndTheAnswererTakeTheirStepsInOrder) {
  const Json servers = Json::parse(
      R"([{"urls":["stun:stun.example:3478"]},{"urls":"turn:relay.example:3478?transport=udp",
          "username":"u","credential":"p"}])");
  // Two servers: one with a list of URLs, and one with a single URL plus a username and
  // credential, both accepted forms of urls.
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
  // The candidate is given with an "a=" prefix; the expected step shows the engine receiving
  // "candidate:1 1 udp 9 …" without it.
  ASSERT_TRUE(
      call("add_ice_candidate", {{"id", "out"},
                                 {"candidate", "a=candidate:1 1 udp 9 10.0.0.1 4000 typ host"},
                                 {"sdpMLineIndex", 0}})
          .ok);
  // The end of the other side's candidates.
  ASSERT_TRUE(
      call("add_ice_candidate", {{"id", "out"}, {"candidate", ""}, {"sdpMLineIndex", 0}}).ok);

  // A second call, the answerer, runs alongside the first; the plug-in keeps a separate state for
  // each id.
  ASSERT_TRUE(call("create", {{"id", "in"}}).ok);
  ASSERT_TRUE(
      call("set_remote_description", {{"id", "in"}, {"type", "offer"}, {"sdp", kOffer}}).ok);
  // A second remote offer while the first is unanswered is refused, and the expected steps show no
  // second set_remote.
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
      Json::parse(
          R"({"bytesSent":10,"bytesReceived":20,"packetsSent":1,"packetsReceived":2,"totalAudioEnergy":0.5})"));
  ASSERT_TRUE(call("close", {{"id", "in"}}).ok);
  // After close, the id is no longer known, so stats is refused and records no step.
  EXPECT_FALSE(call("stats", {{"id", "in"}}).ok);

  // The expected steps show the order reaching the engine. There is just one add_candidate, so the
  // empty end-of-candidates entry was answered without going to the engine.
  EXPECT_EQ(engine_->taken(),
            (std::vector<std::string>{
                "create out stun:stun.example:3478 turn:relay.example:3478?transport=udp as u",
                "create_offer out", "set_local offer out", "set_remote answer out",
                "add_candidate out 0 candidate:1 1 udp 9 10.0.0.1 4000 typ host", "create in",
                "set_remote offer in", "create_answer in", "set_local answer in", "set_muted in on",
                "stats in", "close in"}));
  // The fixture's factory received false, so the plug-in here did not ask for an automation
  // engine.
  EXPECT_FALSE(engine_->automation_seen);
}

TEST_F(CallPlugin, AFailedStepLeavesTheStateAsItWas) {
  ASSERT_TRUE(call("create", {{"id", "c"}}).ok);
  // The plug-in's own description checks pass, so the refusal comes from the engine's
  // set_description.
  auto refused = call("set_remote_description",
                      {{"id", "c"}, {"type", "offer"}, {"sdp", kOffer + "a=unparsable\r\n"}});
  EXPECT_FALSE(refused.ok);
  // The engine's message is returned unchanged as the answer's value.
  EXPECT_EQ(refused.value, "does not parse");
  // Still stable with no remote side: an answer cannot be made, an offer can be taken.
  EXPECT_FALSE(call("create_answer", {{"id", "c"}}).ok);
  EXPECT_FALSE(
      call("add_ice_candidate", {{"id", "c"}, {"candidate", "candidate:1"}, {"sdpMLineIndex", 0}})
          .ok);
  // The remote offer is now accepted, which shows the failed step left the call in its earlier
  // state.
  EXPECT_TRUE(call("set_remote_description", {{"id", "c"}, {"type", "offer"}, {"sdp", kOffer}}).ok);
}

TEST_F(CallPlugin, CallsAreBoundedAndANewPageEndsThemAll) {
  // Fills the plug-in to its bound; each id differs, so only the count limits the extra create.
  for (std::size_t i = 0; i < kMaxCalls; ++i) {
    ASSERT_TRUE(call("create", {{"id", "c" + std::to_string(i)}}).ok);
  }
  auto over = call("create", {{"id", "extra"}});
  EXPECT_FALSE(over.ok);
  EXPECT_EQ(over.value, "too many calls");
  EXPECT_EQ(engine_->live_calls(), kMaxCalls);
  ASSERT_TRUE(call("close_all", Json::object()).ok);
  // close_all closes every call at the engine, bringing the count from kMaxCalls to zero.
  EXPECT_EQ(engine_->live_calls(), 0U);
  // The id c0 can be used again once its call is closed.
  EXPECT_TRUE(call("create", {{"id", "c0"}}).ok);
}

TEST_F(CallPlugin, APageGoneWithoutUnloadingEndsTheCallsOfWindowMain) {
  ASSERT_TRUE(call("create", {{"id", "a"}}).ok);
  ASSERT_TRUE(call("create", {{"id", "b"}}).ok);
  // Discards the create steps, so that later comparisons see only what the page-gone event caused.
  engine_->taken();
  // Another window's page is none of the calls' business. (Commands take their turns in order:
  // once a later one is answered, what the event started is done.)
  ASSERT_TRUE(app_.handle().emit(kPageGoneEvent, {{"window", "other"}, {"reason", "crashed"}}));
  // An answered stats shows the event for "other" has been handled, and that it closed nothing.
  EXPECT_TRUE(call("stats", {{"id", "a"}}).ok);
  EXPECT_EQ(engine_->live_calls(), 2U);
  engine_->taken();
  ASSERT_TRUE(app_.handle().emit(kPageGoneEvent, {{"window", "main"}, {"reason", "crashed"}}));
  // The calls are gone for the page too, and new ones can be made.
  EXPECT_FALSE(call("stats", {{"id", "a"}}).ok);
  EXPECT_EQ(engine_->live_calls(), 0U);
  // The calls close in the order they were created.
  EXPECT_EQ(engine_->taken(), (std::vector<std::string>{"close a", "close b"}));
  // The id a is free again after the clean-up.
  EXPECT_TRUE(call("create", {{"id", "a"}}).ok);
}

TEST_F(CallPlugin, EventsNameTheirCall) {
  ASSERT_TRUE(call("create", {{"id", "c"}}).ok);
  CallEvents events = engine_->events();
  // Fired as the engine would; the plug-in adds the call's id to every event it forwards.
  events.on_candidate(0, "candidate:1 1 udp 9 10.0.0.1 4000 typ host");
  events.on_state("connected");
  const auto events_heard = heard(2);
  using Event = std::pair<std::string, Json>;
  // The candidate event carries id, candidate and sdpMLineIndex, with sdpMid null, since the
  // engine gave only an index.
  EXPECT_EQ(events_heard[0], Event(kCandidateEvent, Json::parse(R"({"id":"c",
                "candidate":"candidate:1 1 udp 9 10.0.0.1 4000 typ host","sdpMLineIndex":0,
                "sdpMid":null})")));
  EXPECT_EQ(events_heard[1], Event(kStateEvent, Json::parse(R"({"id":"c","state":"connected"})")));
}

TEST_F(CallPlugin, OnlyWindowMainMayCall) {
  // The same create as from the main window, but sent from "other"; it must fail before any call
  // is made.
  auto answer = app_.invoke("plugin:call|create", {{"id", "c"}}, "other");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(engine_->live_calls(), 0U);
}

TEST_F(CallPlugin, AMissingMicrophoneIsAnError) {
  EXPECT_TRUE(call("check_microphone", Json::object()).ok);
  // The flag is read on the next check, so the second call fails with the engine's message.
  engine_->microphone = false;
  auto refused = call("check_microphone", Json::object());
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "the microphone could not be opened");
}

TEST_F(CallPlugin, ADescriptionWebrtcCannotTakeIsRefusedAndTheCallStaysAsItWas) {
  // Removes the first occurrence of line; the line must be present, or erase at npos throws.
  auto without = [](std::string text, const std::string& line) {
    text.erase(text.find(line), line.size());
    return text;
  };
  // A video section with credentials and a fingerprint: it shows that such lines count only inside
  // the audio section, and that a description without audio fails.
  const std::string video =
      "m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=ice-ufrag:abcd\r\n"
      "a=ice-pwd:0123456789abcdefghijkl\r\na=fingerprint:sha-256 AB:CD\r\n";
  struct Case {
    std::string sdp;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"v=0\r\ngarbage\r\n", "a line is not of the form <letter>=<value>"},
      {"v=0 x\r\n" + kAudio, "does not begin with the line v=0"},
      {kSession, "has no audio section (m=audio)"},
      {kSession + video, "has no audio section (m=audio)"},
      {without(kOffer, "o=- 1 1 IN IP4 127.0.0.1\r\n"), "has no origin line (o=)"},
      {without(kOffer, "s=-\r\n"), "has no session name line (s=)"},
      {without(kOffer, "t=0 0\r\n"), "has no timing line (t=)"},
      {kSession + "m=audio 9\r\na=ice-ufrag:a\r\na=ice-pwd:b\r\na=fingerprint:sha-256 AB\r\n",
       "its audio line is not m=audio <port> <protocol> <formats>"},
      {without(kOffer, "a=ice-pwd:0123456789abcdefghijkl\r\n"),
       "its audio section has no ICE credentials (a=ice-ufrag, a=ice-pwd)"},
      {without(kOffer, "a=fingerprint:sha-256 AB:CD\r\n"),
       "its audio section has no DTLS fingerprint (a=fingerprint)"},
      // The credentials of another section are not the audio section's.
      {kSession + video + without(kAudio, "a=ice-ufrag:abcd\r\n"),
       "its audio section has no ICE credentials (a=ice-ufrag, a=ice-pwd)"},
  };
  // in is stable and may take a remote offer; out has a local offer and may take only an answer,
  // so each case is tried against both states.
  ASSERT_TRUE(call("create", {{"id", "in"}}).ok);
  ASSERT_TRUE(call("create", {{"id", "out"}}).ok);
  ASSERT_TRUE(call("create_offer", {{"id", "out"}}).ok);
  ASSERT_TRUE(
      call("set_local_description", {{"id", "out"}, {"type", "offer"}, {"sdp", kOffer}}).ok);
  engine_->taken();
  for (const Case& c : cases) {
    // Each bad description is sent as an offer to in and as an answer to out, and must be refused
    // with the same reason both times.
    for (const auto& [id, type] : {std::pair{"in", "offer"}, std::pair{"out", "answer"}}) {
      auto refused = call("set_remote_description", {{"id", id}, {"type", type}, {"sdp", c.sdp}});
      EXPECT_FALSE(refused.ok) << c.sdp;
      EXPECT_EQ(refused.value,
                "invalid args `sdp` for command `set_remote_description`: " + c.reason)
          << c.sdp;
    }
  }
  // No engine step: every refusal happened in the plug-in's own parsing.
  EXPECT_EQ(engine_->taken(), std::vector<std::string>{});
  // Each call is where it was: the answerer has no offer, the caller still waits for its answer.
  EXPECT_FALSE(call("create_answer", {{"id", "in"}}).ok);
  EXPECT_FALSE(call("create_offer", {{"id", "out"}}).ok);
  // A fingerprint for the whole session serves its sections.
  const std::string session_fingerprint = kSession + "a=fingerprint:sha-256 AB:CD\r\n" +
                                          without(kAudio, "a=fingerprint:sha-256 AB:CD\r\n");
  EXPECT_TRUE(call("set_remote_description",
                   {{"id", "in"}, {"type", "offer"}, {"sdp", session_fingerprint}})
                  .ok);
  // The answer can be made, proving the previous remote offer was taken.
  EXPECT_TRUE(call("create_answer", {{"id", "in"}}).ok);
  EXPECT_TRUE(
      call("set_remote_description", {{"id", "out"}, {"type", "answer"}, {"sdp", kOffer}}).ok);
}

// Checks both that no step runs on the main thread (no step carries the thread note) and that
// made_ counts engine creation.
TEST_F(CallPlugin, TheMediaEngineIsMadeAtTheFirstCallAndNeverOnTheMainThread) {
  // A page loading ends the calls an earlier page left: none, and nothing starts for it.
  ASSERT_TRUE(call("close_all", Json::object()).ok);
  ASSERT_TRUE(app_.handle().emit(kPageGoneEvent, {{"window", "main"}, {"reason", "crashed"}}));
  // close of an unknown call is refused before any engine is needed, so made_ stays zero after all
  // three commands.
  ASSERT_FALSE(call("close", {{"id", "c"}}).ok);
  EXPECT_EQ(*made_, 0);
  // The first command that needs media; from here the plug-in keeps one engine, so made_ is 1
  // after four engine steps.
  ASSERT_TRUE(call("check_microphone", Json::object()).ok);
  ASSERT_TRUE(call("create", {{"id", "c"}}).ok);
  ASSERT_TRUE(call("create_offer", {{"id", "c"}}).ok);
  ASSERT_TRUE(call("close", {{"id", "c"}}).ok);
  EXPECT_EQ(*made_, 1);
  EXPECT_EQ(engine_->taken(), (std::vector<std::string>{"check_microphone", "create c",
                                                        "create_offer c", "close c"}));
}

TEST_F(CallPlugin, AnswersComeInTheOrderOfTheCallsWhileTheMainThreadGoesOn) {
  // With the gate closed, check_microphone blocks inside the engine; the commands sent after it
  // must wait behind it.
  engine_->close_gate();
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::string> answers;
  auto note = [&](std::string name) {
    // Each answer is noted with its command name and ok or refused, in the order the answers
    // arrive.
    return [&, name](Harness::Answer answer) {
      std::lock_guard lock(mutex);
      answers.push_back(name + (answer.ok ? " ok" : " refused"));
      arrived.notify_all();
    };
  };
  app_.send("plugin:call|check_microphone", Json::object(), note("check_microphone"));
  app_.send("plugin:call|create", {{"id", "c"}}, note("create"));
  app_.send("plugin:call|stats", {{"id", "nope"}}, note("stats"));
  // Sent without "muted", so it is refused by argument checking, but only after the earlier
  // commands are answered.
  app_.send("plugin:call|set_muted", {{"id", "c"}}, note("set_muted"));
  // The microphone is still opening: the main thread serves the window meanwhile, and no later
  // answer has gone ahead of the first.
  for (int i = 0; i < 3; ++i) app_.on_main([] { return 0; });
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(answers, std::vector<std::string>{});
  }
  // Releasing the gate lets all four answers arrive, in the order they were sent, whether or not
  // each succeeded.
  engine_->open_gate();
  std::unique_lock lock(mutex);
  arrived.wait(lock, [&] { return answers.size() == 4; });
  EXPECT_EQ(answers, (std::vector<std::string>{"check_microphone ok", "create ok", "stats refused",
                                               "set_muted refused"}));
}

TEST_F(CallPlugin, EndingDuringACallAsksThePageToEndItAndWaitsForThat) {
  ASSERT_TRUE(call("create", {{"id", "a"}}).ok);
  // Asks the application to end with status 0 while call a is still open.
  app_.handle().exit(0);
  using Event = std::pair<std::string, Json>;
  // The plug-in tells the page which call to end and why; the reason for this exit is "quit".
  EXPECT_EQ(heard(1).at(0), Event(kEndingEvent, Json::parse(R"({"id":"a","reason":"quit"})")));
  // The page ends the call at the service, then closes it here; the application ends after.
  EXPECT_NE(app_.ended().wait_for(std::chrono::seconds(0)), std::future_status::ready);
  // Closing the last call lets the pending exit proceed.
  ASSERT_TRUE(call("close", {{"id", "a"}}).ok);
  app_.ended().wait();
  // The exit status passed to exit() is the one the application ends with.
  EXPECT_EQ(app_.ended().get(), 0);
}

TEST_F(CallPlugin, EndingDuringACallThePageDoesNotEndStillEnds) {
  ASSERT_TRUE(call("create", {{"id", "a"}}).ok);
  // The call is never closed here, so the application must end on its own after the grace period.
  app_.handle().exit(0);
  // Within kEndingGrace; the calls go with the application.
  app_.ended().wait();
  // The page was asked to end the call only once.
  EXPECT_EQ(heard(1).size(), 1U);
}

// The page script is made from the command list: one function per page name, and the end of an
// earlier page's calls.
TEST_F(CallPlugin, ThePageScriptOffersEachCommandUnderItsPageName) {
  std::string script;
  // The plug-in's page script is the main-window script that contains the text 'call'.
  for (const std::string& each : app_.main_scripts()) {
    if (each.find("'call'") != std::string::npos) script = each;
  }
  ASSERT_FALSE(script.empty());
  for (const CommandName& command : kCommands) {
    // A command without a page name is invoked once with empty arguments, as close_all is for an
    // earlier page's calls. Any other command appears as api.<page name> = command('<key>').
    const std::string expected = command.page_name.empty()
                                     ? "invoke('" + std::string(command.key) + "', {})"
                                     : "api." + std::string(command.page_name) + " = command('" +
                                           std::string(command.key) + "')";
    EXPECT_NE(script.find(expected), std::string::npos) << expected << "\n" << script;
  }
}

// The web interface keeps its own list of the page's call functions and events
// (apps/web/lib/bridge.ts); it must be this one.
TEST(CallPageInterface, TheWebInterfaceListsThePluginsOwnNames) {
  // VUR_ROVU_WEB_BRIDGE_TS is a path given to the test at build time; it names the web interface's
  // source file.
  std::ifstream file(VUR_ROVU_WEB_BRIDGE_TS);
  ASSERT_TRUE(file) << VUR_ROVU_WEB_BRIDGE_TS;
  std::stringstream text;
  text << file.rdbuf();
  const std::string bridge = text.str();
  // Finds "name " in the file, then the first '=' after it, then open, and takes the text up to
  // the next close. Every single-quoted text in that block is collected, so "X = { a: 'p', b: 'q'
  // }" yields p and q.
  auto quoted_in = [&](const std::string& name, char open, char close) {
    std::vector<std::string> out;
    const auto at = bridge.find(name + " ");
    // A missing name yields an empty list, so the comparison below fails and shows the expected
    // names.
    if (at == std::string::npos) return out;
    const auto begin = bridge.find(open, bridge.find('=', at));
    const std::string block = bridge.substr(begin, bridge.find(close, begin) - begin);
    for (auto quote = block.find('\''); quote != std::string::npos;) {
      const auto closing = block.find('\'', quote + 1);
      out.push_back(block.substr(quote + 1, closing - quote - 1));
      quote = block.find('\'', closing + 1);
    }
    return out;
  };
  // Page names are collected in kCommands order; the web list must match that order exactly, not
  // just hold the same names.
  std::vector<std::string> page_names;
  for (const CommandName& command : kCommands) {
    if (!command.page_name.empty()) page_names.emplace_back(command.page_name);
  }
  EXPECT_EQ(quoted_in("SHELL_CALL_COMMANDS:", '[', ']'), page_names);
  // The web events must be listed in the order candidate, state, ending.
  EXPECT_EQ(quoted_in("SHELL_CALL_EVENTS", '{', '}'),
            (std::vector<std::string>{std::string(kCandidateEvent), std::string(kStateEvent),
                                      std::string(kEndingEvent)}));
}

}  // namespace
}  // namespace vur_rovu::shell::call
