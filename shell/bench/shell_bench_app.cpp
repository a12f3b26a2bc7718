// The shell side of the benchmark: the same page script as the bare floor program, through
// the bridge, the call gate and a task on the shared runtime, as application commands go.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "bench_window.hpp"

namespace {

using vur_rovu::shell::Invocation;
using vur_rovu::shell::Json;

constexpr std::string_view kPage =
    R"HTML(<!doctype html><html><head><meta charset="utf-8"></head><body>bench<script>
const invoke = window.__VUR_ROVU__.core.invoke;
(async () => {
  await invoke('first', {});
  await invoke('ready', {});
  const n = 2000;
  const t0 = performance.now();
  for (let i = 0; i < n; i++) await invoke('ping', {});
  const t1 = performance.now();
  invoke('result', { us: (t1 - t0) * 1000 / n });
})();
</script></body></html>
)HTML";

bool handle(Invocation&& invocation) {
  if (invocation.command == "ready") {
    std::printf("ready\n");
    std::fflush(stdout);
  } else if (invocation.command == "result") {
    const Json& args = std::get<Json>(invocation.body);
    std::printf("roundtrip_us %.3f\n", args.value("us", 0.0));
    std::fflush(stdout);
    invocation.app.exit(0);
  }
  // VUR_ROVU_BENCH_INLINE=1 answers on the main thread, to separate the runtime's two thread
  // hops from the rest of the path.
  if (std::getenv("VUR_ROVU_BENCH_INLINE") != nullptr) {
    invocation.responder.resolve(Json("pong"));
    return true;
  }
  vur_rovu::shell::shared_runtime().spawn(
      [inv = std::move(invocation)]() mutable { inv.responder.resolve(Json("pong")); });
  return true;
}

}  // namespace

int main() {
  return vur_rovu::shell::bench::run_bench_window("Shell Bench", kPage, vur_rovu::shell::Builder(),
                                                  handle);
}
