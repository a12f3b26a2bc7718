// The shell side of the benchmark: the same page script as the bare floor program, through
// the bridge, the call gate and a task on the shared runtime, as application commands go.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "vur_rovu/shell/app.hpp"
#include "vur_rovu/shell/gtk/backend.hpp"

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
  vur_rovu::shell::AppConfig config;
  config.product_name = "Shell Bench";
  config.version = "0.1.0";
  vur_rovu::shell::WindowConfig window;
  window.title = "Shell Bench";
  window.inner_size = {1200, 800};
  config.windows.push_back(window);
  config.scheme_handler = [](const vur_rovu::shell::SchemeRequest&) {
    vur_rovu::shell::SchemeResponse response;
    response.content_type = "text/html";
    response.body.assign(kPage.begin(), kPage.end());
    return response;
  };
  vur_rovu::shell::Builder builder;
  builder.invoke_handler(handle);
  auto app = std::move(builder).build(std::move(config), vur_rovu::shell::gtk::make_backend());
  if (!app) {
    std::fprintf(stderr, "shell bench: %s\n", app.error().c_str());
    return 1;
  }
  return app->run();
}
