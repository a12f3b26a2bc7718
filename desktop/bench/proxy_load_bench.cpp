// 1,000 `api_proxy` calls in flight at once through the router of a headless application,
// against a loopback server, a tenth of them to an endpoint that answers only after a delay.
// While they are in flight, other commands (get_crypto_version, toggle_mute) are invoked one
// after another and their round-trip latency is reported: the proxied calls must not hold up
// the command runtime. A wrong or missing answer ends the run with a failure; timing is only
// reported.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../test/routed_app.hpp"
#include "vur_rovu/desktop/app_state.hpp"
#include "vur_rovu/desktop/command_router.hpp"
#include "vur_rovu/shell/app.hpp"
#include "vur_rovu/shell/headless/backend.hpp"

namespace vur_rovu::desktop {
namespace {

using shell::headless::HeadlessBackend;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kCalls = 1000;
constexpr std::size_t kSlowEvery = 10;  // every tenth call goes to the slow endpoint
constexpr int kSlowMs = 1500;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "proxy load check failed: %s\n", what.c_str());
  std::exit(1);
}

// The node loopback server, started once; ended by its pid at exit.
struct LoopbackServer {
  pid_t pid = 0;
  int port = 0;
};

pid_t g_server_pid = 0;
void stop_server() {
  if (g_server_pid > 0) ::kill(g_server_pid, SIGTERM);
}

const LoopbackServer& server() {
  static const LoopbackServer s = [] {
    const std::string command = std::string("node '") + VUR_ROVU_PROXY_LOAD_SERVER + "'";
    FILE* out = ::popen(command.c_str(), "r");
    if (out == nullptr) fail("cannot start " + command);
    LoopbackServer started;
    long pid = 0;
    if (std::fscanf(out, "%ld %d", &pid, &started.port) != 2) fail("the server gave no port");
    started.pid = static_cast<pid_t>(pid);
    g_server_pid = started.pid;
    std::atexit(stop_server);
    // The pipe stays open (closing it would wait for the server to end).
    return started;
  }();
  return s;
}

// A headless application with the desktop router; a call that never answers fails the run.
class RouterApp {
 public:
  RouterApp() {
    auto started = testing::HeadlessRouterApp::start();
    if (!started) fail(started.error());
    app_ = std::move(*started);
  }

  void send(const char* cmd, Json args, std::function<void(HeadlessBackend::Answer)> done) {
    app_->send(cmd, std::move(args), std::move(done));
  }

  HeadlessBackend::Answer call(const char* cmd, Json args) {
    auto future = app_->invoke_async(cmd, std::move(args));
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      fail(std::string(cmd) + " never answered");
    }
    return future.get();
  }

 private:
  std::unique_ptr<testing::HeadlessRouterApp> app_;
};

Json proxy_args(std::size_t i) {
  const std::string base = "http://127.0.0.1:" + std::to_string(server().port);
  const bool slow = i % kSlowEvery == 0;
  Json request = Json::object();
  request["method"] = "GET";
  request["url"] = slow ? base + "/slow/" + std::to_string(i) + "?ms=" + std::to_string(kSlowMs)
                        : base + "/item/" + std::to_string(i);
  request["headers"] = Json::object();
  request["body"] = nullptr;
  Json args = Json::object();
  args["request"] = std::move(request);
  return args;
}

std::string expected_body(std::size_t i) {
  return (i % kSlowEvery == 0 ? "slow " : "item ") + std::to_string(i);
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(at, v.size() - 1)];
}

void BM_ProxyLoadThroughRouter(benchmark::State& state) {
  RouterApp app;
  const std::string version = app.call("get_crypto_version", Json::object()).value.dump();
  std::vector<double> probe_us;
  std::vector<double> fast_done_ms;
  double total_ms = 0;
  for (auto _ : state) {
    std::mutex mutex;
    std::vector<std::string> wrong;
    std::atomic<std::size_t> left{kCalls};
    std::atomic<std::size_t> fast_left{kCalls - kCalls / kSlowEvery};
    const auto start = Clock::now();
    std::promise<void> all_done;
    for (std::size_t i = 0; i < kCalls; ++i) {
      app.send("api_proxy", proxy_args(i), [&, i](HeadlessBackend::Answer a) {
        const bool right = a.ok && a.value.is_object() && a.value.value("status", 0) == 200 &&
                           a.value.value("body", std::string()) == expected_body(i);
        if (!right) {
          std::lock_guard lock(mutex);
          wrong.push_back(std::to_string(i) + ": " + a.value.dump());
        }
        if (i % kSlowEvery != 0 && --fast_left == 0) {
          std::lock_guard lock(mutex);
          fast_done_ms.push_back(
              std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        if (--left == 0) all_done.set_value();
      });
    }
    // Other commands, one at a time, for as long as any proxied call is outstanding.
    bool mute = false;
    while (left.load() > 0) {
      const auto t0 = Clock::now();
      auto a = mute ? app.call("toggle_mute", Json::object())
                    : app.call("get_crypto_version", Json::object());
      probe_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
      if (!mute && (!a.ok || a.value.dump() != version))
        fail("get_crypto_version: " + a.value.dump());
      if (mute && a.ok) fail("toggle_mute answered success");
      mute = !mute;
    }
    if (all_done.get_future().wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      fail("proxied calls never answered");
    }
    total_ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!wrong.empty())
      fail(std::to_string(wrong.size()) + " wrong answers, first " + wrong.front());
  }
  const auto rounds = static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kCalls));
  state.counters["round_ms"] = total_ms / rounds;
  state.counters["fast_calls_done_ms"] = percentile(fast_done_ms, 0.5);
  state.counters["probes"] = static_cast<double>(probe_us.size());
  state.counters["probe_p50_us"] = percentile(probe_us, 0.5);
  state.counters["probe_p99_us"] = percentile(probe_us, 0.99);
  state.counters["probe_max_us"] = percentile(probe_us, 1.0);
}
BENCHMARK(BM_ProxyLoadThroughRouter)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same commands with nothing else in flight, for comparison.
void BM_IdleCommandRound(benchmark::State& state) {
  RouterApp app;
  for (auto _ : state) {
    auto a = app.call("get_crypto_version", Json::object());
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_IdleCommandRound)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace vur_rovu::desktop

BENCHMARK_MAIN();
