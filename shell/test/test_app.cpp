// A small application on the GTK backend for the shell's own WebDriver tests: its invoke
// handler echoes, counts the calls that reached it, and emits events on request.
#include <atomic>
#include <cstdio>
#include <string_view>

#include "vur_rovu/shell/app.hpp"
#include "vur_rovu/shell/bridge.hpp"
#include "vur_rovu/shell/gtk/backend.hpp"

namespace {

using vur_rovu::shell::Invocation;
using vur_rovu::shell::Json;
using vur_rovu::shell::SchemeRequest;
using vur_rovu::shell::SchemeResponse;

// The inline script sets pageScriptRan, giving a test a way to check that the page's own scripts
// execute.
constexpr std::string_view kIndexPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>shell test</title></head>
<body><h1>shell test page</h1>
<script>window.pageScriptRan = true;</script>
</body></html>
)HTML";

// A same-origin child page: it has no bridge of its own and reports what it could reach.
constexpr std::string_view kFramePage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"></head><body>frame
<script>
  window.frameReport = { hasBridge: typeof window.__VUR_ROVU__ !== 'undefined' };
</script>
</body></html>
)HTML";

// With --microphone-probe: the page asks for the microphone, the camera and both, and hands
// the outcomes to the app, which prints them as one JSON line and quits. It runs without a
// WebDriver session, whose own grant would stand in for the window's permission handler.
constexpr std::string_view kMicrophoneProbePage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>microphone probe</title></head><body>
<script>
  async function attempt(constraints) {
    try {
      const stream = await navigator.mediaDevices.getUserMedia(constraints);
      const kinds = stream.getTracks().map((t) => t.kind).join(',');
      stream.getTracks().forEach((t) => t.stop());
      return 'granted ' + kinds;
    } catch (e) {
      return e.name;
    }
  }
  (async () => {
    const outcome = {
      microphone: await attempt({ audio: true }),
      camera: await attempt({ video: true }),
      both: await attempt({ audio: true, video: true }),
    };
    await window.__VUR_ROVU__.core.invoke('report', outcome);
  })();
</script>
</body></html>
)HTML";

// Set once in main before the app is built, then read by serve to choose the start page.
bool g_microphone_probe = false;

// Registered as application state; the atomic lets handle count calls and answer count without a
// lock.
struct Counter {
  std::atomic<int> calls{0};
};

// Each response carries the application origin as the allowed origin and echoes the request method
// in X-Shell-Test, so a test can see which method reached the handler.
SchemeResponse serve(const SchemeRequest& request) {
  SchemeResponse response;
  std::string_view body;
  if (request.path == "/" || request.path == "/index.html") {
    body = g_microphone_probe ? kMicrophoneProbePage : kIndexPage;
  } else if (request.path == "/frame.html") {
    body = kFramePage;
  } else {
    response.status = 404;
    body = "not found";
  }
  // Only the not-found branch sets a status, so every path that finds a page is sent as text/html.
  response.content_type = response.status == 200 ? "text/html" : "text/plain";
  response.headers.emplace_back("Access-Control-Allow-Origin", vur_rovu::shell::app_origin());
  response.headers.emplace_back("X-Shell-Test", request.method);
  response.body.assign(body.begin(), body.end());
  return response;
}

// Returns false for a command it does not know; true once it has answered or taken over the
// responder. report and count answer at once, while echo, emit and fail are counted and answered
// later from the shared runtime.
bool handle(Invocation&& invocation) {
  auto counter = invocation.app.state<Counter>();
  const std::string& command = invocation.command;
  // The outcome is printed as one JSON line and flushed before the app exits, so a process reading
  // stdout sees it.
  if (command == "report") {
    const auto* args = std::get_if<Json>(&invocation.body);
    std::printf("%s\n", args != nullptr ? args->dump().c_str() : "null");
    std::fflush(stdout);
    invocation.responder.resolve(Json(nullptr));
    invocation.app.exit(0);
    return true;
  }
  // count is not itself counted, so it reports only the echo, emit and fail calls seen so far.
  if (command == "count") {
    invocation.responder.resolve(Json(counter->calls.load()));
    return true;
  }
  if (command != "echo" && command != "emit" && command != "fail") return false;
  counter->calls.fetch_add(1);
  // The whole invocation, responder included, moves into the task, which answers from a runtime
  // thread.
  vur_rovu::shell::shared_runtime().spawn([inv = std::move(invocation)]() mutable {
    // A binary body is echoed as an array of byte values whatever the command, so even fail
    // resolves when sent bytes.
    if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&inv.body)) {
      Json list = Json::array();
      for (auto b : *bytes) list.push_back(b);
      inv.responder.resolve(Json{{"bytes", list}});
      return;
    }
    const Json& args = std::get<Json>(inv.body);
    if (inv.command == "fail") {
      inv.responder.reject(Json("it failed"));
    } else if (inv.command == "emit") {
      // The event name defaults to an empty string and the payload to null; a failed emit rejects
      // with its error text.
      auto sent = inv.app.emit(args.value("event", std::string()), args.value("payload", Json()));
      if (sent) {
        inv.responder.resolve(Json(nullptr));
      } else {
        inv.responder.reject(Json(sent.error()));
      }
    } else {
      inv.responder.resolve(Json{{"command", inv.command}, {"args", args}});
    }
  });
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  vur_rovu::shell::AppConfig config;
  config.product_name = "Shell Test";
  config.identifier = "com.vurlink.shelltest";
  config.version = "0.1.0";
  vur_rovu::shell::WindowConfig main_window;
  main_window.title = "Shell Test";
  main_window.inner_size = {800, 600};
  main_window.min_size = vur_rovu::shell::Size{400, 300};
  config.windows.push_back(main_window);
  config.scheme_handler = serve;
  // Both event commands are granted so the page can subscribe to events at all.
  config.permissions.allow(std::string(vur_rovu::shell::kEventListenCommand));
  config.permissions.allow(std::string(vur_rovu::shell::kEventUnlistenCommand));
  config.automation = vur_rovu::shell::automation_requested(argc, argv);
  // The probe switch may appear anywhere after the program name.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--microphone-probe") g_microphone_probe = true;
  }

  vur_rovu::shell::Builder builder;
  // The Counter must be registered before build so that state<Counter>() in handle finds it.
  builder.manage(std::make_shared<Counter>()).invoke_handler(handle);
  // build consumes the builder and config; on failure the error is printed and the process exits
  // with 1, otherwise run's result becomes the exit code.
  auto app = std::move(builder).build(std::move(config), vur_rovu::shell::gtk::make_backend());
  if (!app) {
    std::fprintf(stderr, "shell test app: %s\n", app.error().c_str());
    return 1;
  }
  return app->run();
}
