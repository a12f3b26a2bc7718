// Two GStreamer engines with test devices call each other over loopback: the offer/answer and
// candidate steps connect them, audio flows both ways, mute stops the outbound packets and the
// tone comes back after a long one with figures that never went down, and a closed call leaves
// no pipeline and no media thread behind.

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../src/peer_watch.hpp"
#include "vur_rovu/shell/call/engine.hpp"

namespace vur_rovu::shell::call {
namespace {

std::size_t thread_count() {
  std::size_t count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
  }
  return count;
}

template <class T>
T wait_for(const std::function<void(Done<T>)>& start) {
  auto promise = std::make_shared<std::promise<Result<T>>>();
  auto future = promise->get_future();
  start([promise](Result<T> value) { promise->set_value(std::move(value)); });
  auto value = future.get();
  EXPECT_TRUE(value.has_value()) << (value ? "" : value.error());
  if constexpr (!std::is_void_v<T>) {
    return value ? std::move(*value) : T{};
  }
}

bool linked(const std::string& state) { return state == "connected" || state == "completed"; }

// One side: its engine, the candidates it gathered and the states it reported.
struct Peer {
  std::shared_ptr<CallEngine> engine = make_native_engine(true);
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<unsigned, std::string>> candidates;
  std::string state = "new";
  std::vector<std::string> states;

  CallEvents events() {
    CallEvents out;
    out.on_candidate = [this](unsigned mline, std::string candidate) {
      std::lock_guard lock(mutex);
      candidates.emplace_back(mline, std::move(candidate));
      changed.notify_all();
    };
    out.on_state = [this](std::string next) {
      std::lock_guard lock(mutex);
      states.push_back(next);
      state = std::move(next);
      changed.notify_all();
    };
    return out;
  }

  CallStats stats() {
    return wait_for<CallStats>(
        [this](Done<CallStats> done) { engine->stats("c", std::move(done)); });
  }

  // Waits until the statistics satisfy `good`, however long the machine takes.
  CallStats stats_until(const std::function<bool(const CallStats&)>& good) {
    for (;;) {
      CallStats now = stats();
      if (good(now)) return now;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
};

// Makes the call "c" between the two and hands each side's candidates to the other until both
// are connected.
void connect(Peer& caller, Peer& answerer) {
  ASSERT_NE(caller.engine, nullptr);
  ASSERT_TRUE(caller.engine->check_microphone());
  ASSERT_TRUE(caller.engine->create("c", {}, caller.events()));
  ASSERT_TRUE(answerer.engine->create("c", {}, answerer.events()));

  const std::string offer = wait_for<std::string>(
      [&](Done<std::string> done) { caller.engine->create_offer("c", std::move(done)); });
  ASSERT_TRUE(offer.starts_with("v=0"));
  // Made at once, before the first encoded buffer: the Opus line is complete all the same (a
  // browser refuses it without its two channels).
  EXPECT_NE(offer.find("a=rtpmap:111 OPUS/48000/2\r\n"), std::string::npos) << offer;
  wait_for<void>([&](Done<void> done) {
    caller.engine->set_description("c", Side::kLocal, SdpType::kOffer, offer, std::move(done));
  });
  wait_for<void>([&](Done<void> done) {
    answerer.engine->set_description("c", Side::kRemote, SdpType::kOffer, offer, std::move(done));
  });
  const std::string answer = wait_for<std::string>(
      [&](Done<std::string> done) { answerer.engine->create_answer("c", std::move(done)); });
  wait_for<void>([&](Done<void> done) {
    answerer.engine->set_description("c", Side::kLocal, SdpType::kAnswer, answer, std::move(done));
  });
  wait_for<void>([&](Done<void> done) {
    caller.engine->set_description("c", Side::kRemote, SdpType::kAnswer, answer, std::move(done));
  });

  std::size_t given_to_answerer = 0;
  std::size_t given_to_caller = 0;
  for (;;) {
    std::vector<std::pair<unsigned, std::string>> from_caller;
    std::vector<std::pair<unsigned, std::string>> from_answerer;
    bool done = false;
    {
      std::lock_guard lock(caller.mutex);
      from_caller.assign(caller.candidates.begin() + static_cast<long>(given_to_answerer),
                         caller.candidates.end());
      given_to_answerer = caller.candidates.size();
      done = linked(caller.state);
    }
    {
      std::lock_guard lock(answerer.mutex);
      from_answerer.assign(answerer.candidates.begin() + static_cast<long>(given_to_caller),
                           answerer.candidates.end());
      given_to_caller = answerer.candidates.size();
      done = done && linked(answerer.state);
    }
    for (auto& [mline, text] : from_caller)
      ASSERT_TRUE(answerer.engine->add_candidate("c", mline, text));
    for (auto& [mline, text] : from_answerer)
      ASSERT_TRUE(caller.engine->add_candidate("c", mline, text));
    if (done) break;
    std::unique_lock lock(caller.mutex);
    caller.changed.wait_for(lock, std::chrono::milliseconds(100));
  }
}

TEST(NativeEngine, TwoCallsConnectCarryAudioAndLeaveNothingBehind) {
  const std::size_t threads_before = thread_count();
  {
    Peer caller;
    Peer answerer;
    connect(caller, answerer);
    if (HasFatalFailure()) return;

    const CallStats heard =
        answerer.stats_until([](const CallStats& s) { return s.packets_received > 10; });
    EXPECT_GT(heard.bytes_received, 0U);
    caller.stats_until(
        [](const CallStats& s) { return s.packets_received > 10 && s.packets_sent > 10; });

    // Muted, the caller sends nothing more: its count stops while the other direction goes on.
    ASSERT_TRUE(caller.engine->set_muted("c", true));
    const CallStats muted_at = caller.stats_until([](const CallStats&) { return true; });
    answerer.stats_until(
        [&](const CallStats& s) { return s.packets_sent > muted_at.packets_received + 25; });
    const CallStats later = caller.stats();
    EXPECT_LE(later.packets_sent, muted_at.packets_sent + 2);
    EXPECT_GT(later.packets_received, muted_at.packets_received);

    ASSERT_TRUE(caller.engine->set_muted("c", false));
    caller.stats_until(
        [&](const CallStats& s) { return s.packets_sent > later.packets_sent + 10; });

    caller.engine->close("c");
    answerer.engine->close("c");
    EXPECT_EQ(caller.engine->live_calls(), 0U);
    EXPECT_EQ(answerer.engine->live_calls(), 0U);
  }
  // GStreamer's own pools may keep a few idle workers; none of the call's threads remain.
  for (int i = 0; i < 100 && thread_count() > threads_before + 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_LE(thread_count(), threads_before + 2);
}

// Waits until `side` reports "disconnected"; answers how long that took.
std::chrono::milliseconds until_disconnected(Peer& side) {
  const auto from = std::chrono::steady_clock::now();
  std::unique_lock lock(side.mutex);
  side.changed.wait(lock, [&] { return side.state == "disconnected"; });
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               from);
}

// A side whose peer has gone (its pipeline stopped, nothing sent any more, while the ICE agent
// still says the pair is fine) reports "disconnected" once the peer has been quiet for the bound.
TEST(NativeEngine, APeerThatGoesIsReportedDisconnectedAfterTheQuietBound) {
  Peer caller;
  Peer answerer;
  connect(caller, answerer);
  if (HasFatalFailure()) return;
  caller.stats_until([](const CallStats& s) { return s.packets_received > 10; });
  answerer.engine->close("c");
  const auto took = until_disconnected(caller);
  // Audio was arriving until the close, so nothing is reported before the bound.
  EXPECT_GE(took, kPeerQuiet - std::chrono::milliseconds(100));
  RecordProperty("gone_to_disconnected_ms", static_cast<int>(took.count()));
  caller.engine->close("c");
}

// Muted both ways, the two hear only each other's RTCP reports: for longer than the quiet bound
// that keeps the call; and a peer that goes while muted is found all the same.
TEST(NativeEngine, AMutedPairKeepsItsCallPastTheQuietBound) {
  Peer caller;
  Peer answerer;
  connect(caller, answerer);
  if (HasFatalFailure()) return;
  caller.stats_until([](const CallStats& s) { return s.packets_received > 10; });
  answerer.stats_until([](const CallStats& s) { return s.packets_received > 10; });
  ASSERT_TRUE(caller.engine->set_muted("c", true));
  ASSERT_TRUE(answerer.engine->set_muted("c", true));
  // What a muted call is about: no audio, for twice the bound.
  std::this_thread::sleep_for(2 * kPeerQuiet);
  for (Peer* side : {&caller, &answerer}) {
    std::lock_guard lock(side->mutex);
    EXPECT_EQ(std::count(side->states.begin(), side->states.end(), "disconnected"), 0);
    EXPECT_TRUE(linked(side->state)) << side->state;
  }
  answerer.engine->close("c");
  until_disconnected(caller);
  caller.engine->close("c");
}

// How long a long mute lasts: past the few seconds after which webrtcbin's own statistics drop
// a quiet stream (and never count it again), and past the peer-silence bound.
constexpr auto kLongMute = std::chrono::seconds(20);

// Reads both sides' statistics over and over while it lives and finds any figure that went down.
class Monotonic {
 public:
  Monotonic(Peer& a, Peer& b) : sides_{&a, &b}, thread_([this] { run(); }) {}
  Monotonic(const Monotonic&) = delete;
  Monotonic& operator=(const Monotonic&) = delete;
  ~Monotonic() {
    stop_ = true;
    thread_.join();
  }
  // Each figure that went down, with its side, before and after.
  std::vector<std::string> falls() {
    std::lock_guard lock(mutex_);
    return falls_;
  }

 private:
  void run() {
    std::array<CallStats, 2> last{};
    while (!stop_) {
      for (std::size_t i = 0; i < 2; ++i) {
        const CallStats now = sides_[i]->stats();
        const std::array<std::pair<const char*, std::pair<double, double>>, 5> figures = {{
            {"packets sent", {last[i].packets_sent, now.packets_sent}},
            {"bytes sent", {last[i].bytes_sent, now.bytes_sent}},
            {"packets received", {last[i].packets_received, now.packets_received}},
            {"bytes received", {last[i].bytes_received, now.bytes_received}},
            {"audio energy received", {last[i].audio_energy_received, now.audio_energy_received}},
        }};
        for (const auto& [name, values] : figures) {
          if (values.second < values.first) {
            std::lock_guard lock(mutex_);
            falls_.push_back("side " + std::to_string(i) + " " + name + ": " +
                             std::to_string(values.first) + " -> " + std::to_string(values.second));
          }
        }
        last[i] = now;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }

  std::array<Peer*, 2> sides_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> falls_;
  std::thread thread_;
};

// The test tone (a sine at 0.3 of full scale) carries 0.045 of energy a second: a quarter of
// that is a tone that was heard, not a click.
constexpr double kHeardTone = 0.01;

// After a long mute, one side muted, the other, or both (then unmuted one after the other), the
// tone is decoded again on the other side, and no figure of the statistics ever goes down.
TEST(NativeEngine, AudioComesBackAfterALongMuteAndTheFiguresNeverGoDown) {
  Peer caller;
  Peer answerer;
  connect(caller, answerer);
  if (HasFatalFailure()) return;
  caller.stats_until([](const CallStats& s) { return s.audio_energy_received > kHeardTone; });
  answerer.stats_until([](const CallStats& s) { return s.audio_energy_received > kHeardTone; });
  auto watch = std::make_unique<Monotonic>(caller, answerer);

  struct Case {
    const char* name;
    std::vector<Peer*> muted;
  };
  const std::vector<Case> cases = {
      {"the caller muted", {&caller}},
      {"the answerer muted", {&answerer}},
      {"both muted", {&caller, &answerer}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (Peer* side : c.muted) ASSERT_TRUE(side->engine->set_muted("c", true));
    // What is tested is the time itself: muted for longer than the statistics keep a quiet stream.
    std::this_thread::sleep_for(kLongMute);
    for (Peer* side : c.muted) {
      Peer& other = side == &caller ? answerer : caller;
      const CallStats sender = side->stats();
      const CallStats hearer = other.stats();
      // Nothing left the muted side in the last seconds: the other decodes no more of it.
      std::this_thread::sleep_for(std::chrono::seconds(1));
      EXPECT_EQ(side->stats().packets_sent, sender.packets_sent);
      EXPECT_LT(other.stats().audio_energy_received,
                hearer.audio_energy_received + kHeardTone / 10);

      ASSERT_TRUE(side->engine->set_muted("c", false));
      // The tone is decoded again, and the figures count what came with it.
      const CallStats heard = other.stats_until([&](const CallStats& s) {
        return s.audio_energy_received > hearer.audio_energy_received + kHeardTone;
      });
      EXPECT_GT(heard.packets_received, hearer.packets_received + 5);
      EXPECT_GT(heard.bytes_received, hearer.bytes_received);
      EXPECT_GT(side->stats().packets_sent, sender.packets_sent + 5);
    }
  }
  EXPECT_EQ(watch->falls(), std::vector<std::string>{});
  watch.reset();  // it reads the statistics until then
  caller.engine->close("c");
  answerer.engine->close("c");
}

}  // namespace
}  // namespace vur_rovu::shell::call
