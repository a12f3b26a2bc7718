// The shell core's own share of an invoke: the call gate, JSON parsing, routing and the
// responder, with and without the hop to a runtime worker and back; the largest call the gate
// takes and the refusal of larger ones.
#include <benchmark/benchmark.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "vur_rovu/shell/app.hpp"
#include "vur_rovu/shell/app_core.hpp"
#include "vur_rovu/shell/bridge.hpp"
#include "vur_rovu/shell/headless/backend.hpp"
#include "vur_rovu/shell/window_label.hpp"

namespace vur_rovu::shell {
namespace {

constexpr const char* kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

class FlagSink final : public ReplySink {
 public:
  void deliver(bool ok, Json /*value*/) override { done.store(ok, std::memory_order_release); }
  std::atomic<bool> done{false};
};

std::shared_ptr<detail::AppCore> make_core(InvokeHandler handler) {
  AppConfig config;
  config.windows.push_back(WindowConfig{});
  return std::make_shared<detail::AppCore>(
      std::move(config), std::vector<Plugin>{}, StateRegistry{}, std::move(handler), SetupHook{},
      std::make_unique<headless::HeadlessBackend>(), InvokeKey::from_text(kKey));
}

std::string ping_message() {
  return std::string(R"({"key":")") + kKey + R"(","cmd":"ping","args":{"peerId":"abc"}})";
}

void BM_GateRouteAnswer(benchmark::State& state) {
  auto core = make_core([](Invocation&& inv) {
    inv.responder.resolve(Json("pong"));
    return true;
  });
  const WebViewRef ref{std::string(kMainWindowLabel), 1, "vurrovu://localhost/index.html"};
  const std::string message = ping_message();
  auto sink = std::make_shared<FlagSink>();
  for (auto _ : state) {
    core->handle_ipc_message(message, ref, sink);
    benchmark::DoNotOptimize(sink->done.load());
  }
}
BENCHMARK(BM_GateRouteAnswer);

void BM_GateRouteRuntimeHop(benchmark::State& state) {
  auto core = make_core([](Invocation&& inv) {
    shared_runtime().spawn([i = std::move(inv)]() mutable { i.responder.resolve(Json("pong")); });
    return true;
  });
  const WebViewRef ref{std::string(kMainWindowLabel), 1, "vurrovu://localhost/index.html"};
  const std::string message = ping_message();
  for (auto _ : state) {
    auto sink = std::make_shared<FlagSink>();
    core->handle_ipc_message(message, ref, sink);
    while (!sink->done.load(std::memory_order_acquire)) std::this_thread::yield();
  }
}
BENCHMARK(BM_GateRouteRuntimeHop)->UseRealTime();

void BM_RefusedCall(benchmark::State& state) {
  auto core = make_core([](Invocation&&) { return true; });
  const WebViewRef ref{std::string(kMainWindowLabel), 1, "vurrovu://localhost/index.html"};
  const std::string message = R"({"key":"wrong","cmd":"ping","args":{}})";
  auto sink = std::make_shared<FlagSink>();
  for (auto _ : state) core->handle_ipc_message(message, ref, sink);
}
BENCHMARK(BM_RefusedCall);

// A call with one text argument, padded to `bytes` in all.
std::string padded_message(std::size_t bytes) {
  const std::string head = std::string(R"({"key":")") + kKey + R"(","cmd":"ping","args":{"pad":")";
  const std::string tail = R"("}})";
  return head + std::string(bytes - head.size() - tail.size(), 'x') + tail;
}

// The largest call the gate takes, in a running application: the main thread's share (the
// message handed over; it is parsed on a worker) and the time until the call is answered.
void BM_LargestCall(benchmark::State& state) {
  Builder builder;
  builder.invoke_handler([](Invocation&& inv) {
    inv.responder.resolve(Json("pong"));
    return true;
  });
  AppConfig config;
  config.windows.push_back(WindowConfig{});
  auto backend = std::make_unique<headless::HeadlessBackend>();
  headless::HeadlessBackend* loop = backend.get();
  auto built = std::move(builder).build(std::move(config), std::move(backend));
  if (!built) std::abort();
  App app = std::move(*built);
  std::thread runner([&app] { app.run(); });
  auto on_loop = [loop](auto&& task) {
    std::promise<void> ran;
    loop->post([&] {
      task();
      ran.set_value();
    });
    ran.get_future().wait();
  };
  on_loop([] {});  // run() has begun: its set-up is queued before anything posted from now on
  std::string key;
  on_loop([&] {
    const std::string& script = loop->window(kMainWindowLabel)->scripts.at(0);
    const auto start = script.find("var KEY = '") + 11;
    key = script.substr(start, script.find('\'', start) - start);
  });
  const std::string head = R"({"key":")" + key + R"(","cmd":"ping","args":{"pad":")";
  const std::string tail = R"("}})";
  std::string message = head + std::string(kMaxCallBytes - head.size() - tail.size(), 'x') + tail;
  // The loop thread's own processor time, so that a busy machine does not count.
  auto thread_cpu_ms = [] {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
  };
  double main_ms = 0;
  for (auto _ : state) {
    std::promise<void> answered;
    on_loop([&] {
      const double start = thread_cpu_ms();
      loop->post_message(kMainWindowLabel, message, [&](headless::HeadlessBackend::Answer a) {
        if (!a.ok) std::abort();
        answered.set_value();
      });
      main_ms += thread_cpu_ms() - start;
    });
    answered.get_future().wait();
  }
  state.counters["main_thread_cpu_ms"] = main_ms / static_cast<double>(state.iterations());
  state.counters["message_bytes"] = static_cast<double>(message.size());
  app.handle().exit(0);
  runner.join();
}
BENCHMARK(BM_LargestCall)->Unit(benchmark::kMillisecond)->UseRealTime();

// Calls over the limit (one byte over, and 100 MB) are refused without being parsed.
void BM_OversizedCallRefused(benchmark::State& state) {
  auto core = make_core([](Invocation&&) { return true; });
  const WebViewRef ref{std::string(kMainWindowLabel), 1, "vurrovu://localhost/index.html"};
  const std::string message = padded_message(static_cast<std::size_t>(state.range(0)));
  auto sink = std::make_shared<FlagSink>();
  for (auto _ : state) {
    state.PauseTiming();
    std::string copy = message;  // what the backend hands over, made outside the timing
    state.ResumeTiming();
    core->handle_ipc_message(std::move(copy), ref, sink);
  }
}
BENCHMARK(BM_OversizedCallRefused)
    ->Arg(static_cast<std::int64_t>(kMaxCallBytes) + 1)
    ->Arg(100'000'000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vur_rovu::shell

BENCHMARK_MAIN();
