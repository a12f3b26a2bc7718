// The desktop's own commands in the benchmark's window: the same loop of 2,000 sequential calls
// as the bare floor program, through the bridge, the call gate and the desktop's router. Cheap
// commands (answered on the main thread), one that runs on a worker, and a cheap one while key
// pairs are generated on the workers one after another. Run by shell/bench/run_bench.mjs.
#include <cstdio>
#include <memory>
#include <string_view>
#include <utility>

#include "bench_window.hpp"
#include "vur_rovu/desktop/app_state.hpp"
#include "vur_rovu/desktop/command_router.hpp"

namespace {

using vur_rovu::shell::Invocation;
using vur_rovu::shell::Json;

constexpr std::string_view kPage =
    R"HTML(<!doctype html><html><head><meta charset="utf-8"></head><body>bench<script>
const invoke = window.__VUR_ROVU__.core.invoke;
const n = 2000;
async function loop(cmd, args) {
  const t0 = performance.now();
  for (let i = 0; i < n; i++) await invoke(cmd, args);
  return (performance.now() - t0) * 1000 / n;
}
(async () => {
  await invoke('bench_first', {});
  await invoke('bench_ready', {});
  const out = {};
  out.get_crypto_version = await loop('get_crypto_version', {});
  out.session_status = await loop('session_status', { peerDeviceId: 'peer' });
  out.negotiate_version = await loop('negotiate_version', { theirVersions: [1, 2], theirMinimum: 1 });
  let busy = true;
  const keygen = (async () => { while (busy) await invoke('generate_keypair', {}); })();
  out.get_crypto_version_during_keygen = await loop('get_crypto_version', {});
  busy = false;
  await keygen;
  invoke('bench_result', out);
})();
</script></body></html>
)HTML";

bool handle(Invocation&& invocation) {
  if (invocation.command == "bench_first") {
    invocation.responder.resolve(Json(nullptr));
    return true;
  }
  if (invocation.command == "bench_ready") {
    std::printf("ready\n");
    std::fflush(stdout);
    invocation.responder.resolve(Json(nullptr));
    return true;
  }
  if (invocation.command == "bench_result") {
    for (const auto& [name, us] : std::get<Json>(invocation.body).items()) {
      std::printf("roundtrip_us %s %.3f\n", name.c_str(), us.get<double>());
    }
    std::fflush(stdout);
    invocation.responder.resolve(Json(nullptr));
    invocation.app.exit(0);
    return true;
  }
  return vur_rovu::desktop::command_router(std::move(invocation));
}

}  // namespace

int main() {
  vur_rovu::shell::Builder builder;
  builder.manage(std::make_shared<vur_rovu::desktop::AppState>());
  return vur_rovu::shell::bench::run_bench_window("Desktop Round Trip Bench", kPage,
                                                  std::move(builder), handle);
}
