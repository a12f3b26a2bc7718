// The shell core's own share of an invoke: the call gate, JSON parsing, routing and the
// responder, with and without the hop to a runtime worker and back.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <thread>

#include "vur_rovu/shell/app_core.hpp"
#include "vur_rovu/shell/headless/backend.hpp"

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
  return std::make_shared<detail::AppCore>(std::move(config), std::vector<Plugin>{},
                                           StateRegistry{}, std::move(handler), SetupHook{},
                                           std::make_unique<headless::HeadlessBackend>(),
                                           InvokeKey::from_text(kKey));
}

std::string ping_message() {
  return std::string(R"({"key":")") + kKey + R"(","cmd":"ping","args":{"peerId":"abc"}})";
}

void BM_GateRouteAnswer(benchmark::State& state) {
  auto core = make_core([](Invocation&& inv) {
    inv.responder.resolve(Json("pong"));
    return true;
  });
  const WebViewRef ref{"main", 1, "vurrovu://localhost/index.html"};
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
  const WebViewRef ref{"main", 1, "vurrovu://localhost/index.html"};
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
  const WebViewRef ref{"main", 1, "vurrovu://localhost/index.html"};
  const std::string message = R"({"key":"wrong","cmd":"ping","args":{}})";
  auto sink = std::make_shared<FlagSink>();
  for (auto _ : state) core->handle_ipc_message(message, ref, sink);
}
BENCHMARK(BM_RefusedCall);

}  // namespace
}  // namespace vur_rovu::shell

BENCHMARK_MAIN();
