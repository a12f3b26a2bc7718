// Two GStreamer engines with test devices call each other over loopback: the offer/answer and
// candidate steps connect them, audio flows both ways, mute stops the outbound packets, and a
// closed call leaves no pipeline and no media thread behind.

#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vur_rovu/shell/call/call_plugin.hpp"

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

// One side: its engine, the candidates it gathered and its ICE state.
struct Side {
  std::shared_ptr<CallEngine> engine = make_native_engine(true);
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<unsigned, std::string>> candidates;
  std::string state = "new";
  bool track = false;

  CallEvents events() {
    CallEvents out;
    out.on_candidate = [this](unsigned mline, std::string candidate) {
      std::lock_guard lock(mutex);
      candidates.emplace_back(mline, std::move(candidate));
      changed.notify_all();
    };
    out.on_state = [this](std::string next) {
      std::lock_guard lock(mutex);
      state = std::move(next);
      changed.notify_all();
    };
    out.on_track = [this] {
      std::lock_guard lock(mutex);
      track = true;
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

TEST(NativeEngine, TwoCallsConnectCarryAudioAndLeaveNothingBehind) {
  const std::size_t threads_before = thread_count();
  {
    Side caller;
    Side answerer;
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
      caller.engine->set_description("c", true, SdpType::kOffer, offer, std::move(done));
    });
    wait_for<void>([&](Done<void> done) {
      answerer.engine->set_description("c", false, SdpType::kOffer, offer, std::move(done));
    });
    const std::string answer = wait_for<std::string>(
        [&](Done<std::string> done) { answerer.engine->create_answer("c", std::move(done)); });
    wait_for<void>([&](Done<void> done) {
      answerer.engine->set_description("c", true, SdpType::kAnswer, answer, std::move(done));
    });
    wait_for<void>([&](Done<void> done) {
      caller.engine->set_description("c", false, SdpType::kAnswer, answer, std::move(done));
    });

    // Hand each side's candidates to the other until both are connected.
    std::size_t given_to_answerer = 0;
    std::size_t given_to_caller = 0;
    auto connected = [](const std::string& state) {
      return state == "connected" || state == "completed";
    };
    for (;;) {
      std::vector<std::pair<unsigned, std::string>> from_caller;
      std::vector<std::pair<unsigned, std::string>> from_answerer;
      bool done = false;
      {
        std::lock_guard lock(caller.mutex);
        from_caller.assign(caller.candidates.begin() + static_cast<long>(given_to_answerer),
                           caller.candidates.end());
        given_to_answerer = caller.candidates.size();
        done = connected(caller.state);
      }
      {
        std::lock_guard lock(answerer.mutex);
        from_answerer.assign(answerer.candidates.begin() + static_cast<long>(given_to_caller),
                             answerer.candidates.end());
        given_to_caller = answerer.candidates.size();
        done = done && connected(answerer.state);
      }
      for (auto& [mline, text] : from_caller)
        ASSERT_TRUE(answerer.engine->add_candidate("c", mline, text));
      for (auto& [mline, text] : from_answerer)
        ASSERT_TRUE(caller.engine->add_candidate("c", mline, text));
      if (done) break;
      std::unique_lock lock(caller.mutex);
      caller.changed.wait_for(lock, std::chrono::milliseconds(100));
    }

    const CallStats heard =
        answerer.stats_until([](const CallStats& s) { return s.packets_received > 10; });
    EXPECT_GT(heard.bytes_received, 0U);
    caller.stats_until(
        [](const CallStats& s) { return s.packets_received > 10 && s.packets_sent > 10; });
    for (Side* side : {&caller, &answerer}) {
      std::unique_lock lock(side->mutex);
      side->changed.wait(lock, [side] { return side->track; });
    }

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

}  // namespace
}  // namespace vur_rovu::shell::call
