/*
 * Tests the shell application end to end against a headless backend, with the app's loop running
 * on its own thread. `Harness` builds an App from a `Builder` and config, starts `run()` on a
 * thread, and passes calls and inspections into the loop through `backend_->post`, blocking on a
 * promise for each answer. `key_of` and `message` build raw IPC text with the bridge key taken
 * from the main window's first script. The tests cover routing and the order of calls, the refusal
 * gate, size limits, the ACL, events, origin rules, the scheme handler, setup order and the exit
 * code.
 */
#include "vur_rovu/shell/app.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "vur_rovu/shell/app_core.hpp"
#include "vur_rovu/shell/bridge.hpp"
#include "vur_rovu/shell/headless/backend.hpp"
#include "vur_rovu/shell/tray.hpp"

namespace vur_rovu::shell {
namespace {

using namespace std::chrono_literals;
using headless::HeadlessBackend;

// Takes the key from the first injected script: for a script holding `var KEY = 'abc';`, `start`
// points just past the marker and the substring runs up to the next quote, giving "abc".
std::string key_of(const HeadlessBackend::Window& window) {
  // The bridge script is the first injected script; its key sits between "var KEY = '" and
  // the next quote.
  const std::string& script = window.scripts.at(0);
  const std::string marker = "var KEY = '";
  const auto start = script.find(marker) + marker.size();
  return script.substr(start, script.find('\'', start) - start);
}

// Builds the JSON text the bridge would send, with `key`, `cmd` and `args` in that order, so tests
// can alter any part before calling `call`.
std::string message(std::string_view key, std::string_view cmd, const Json& args) {
  Json m = Json::object();
  m["key"] = key;
  m["cmd"] = cmd;
  m["args"] = args;
  return m.dump();
}

// A headless application running its loop on a thread of its own; calls are posted into the
// loop and their answers awaited here.
class Harness {
 public:
  // Runs `f` inside the loop and blocks this thread until the loop has run it, returning its
  // value, or nothing for a void `f`.
  template <class F>
  auto on_main(F&& f) {
    using R = decltype(f());
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    backend_->post([promise, fn = std::forward<F>(f)]() mutable {
      if constexpr (std::is_void_v<R>) {
        fn();
        promise->set_value();
      } else {
        promise->set_value(fn());
      }
    });
    return future.get();
  }

  // Throws if `build` fails, so a test never runs against a half-built app.
  explicit Harness(Builder builder, AppConfig config = default_config()) {
    // The raw pointer is taken before the unique_ptr is moved into `build`; after that move,
    // `backend` can no longer reach the backend.
    auto backend = std::make_unique<HeadlessBackend>();
    backend_ = backend.get();
    auto built = std::move(builder).build(std::move(config), std::move(backend));
    if (!built) throw std::runtime_error(built.error());
    app_.emplace(std::move(*built));
    loop_ = std::thread([this] { exit_code_ = app_->run(); });
    // on_ready runs first in the loop; a round trip through the queue waits for it.
    on_main([] {});
  }
  // Tests that call `join()` leave the thread unjoinable, so only a still-running loop is asked to
  // exit with code 0 here.
  ~Harness() {
    if (loop_.joinable()) {
      app_->handle().exit(0);
      loop_.join();
    }
  }

  // The single window keeps its default label, which the tests address as "main". The event listen
  // and unlisten commands are allowed so the event tests pass the ACL.
  static AppConfig default_config() {
    AppConfig config;
    config.product_name = "Test";
    WindowConfig main;
    main.title = "Test";
    config.windows.push_back(main);
    config.permissions.allow(std::string(kEventListenCommand));
    config.permissions.allow(std::string(kEventUnlistenCommand));
    return config;
  }

  // Delivers `raw` as if the page in window `label` posted it, optionally from page address `url`,
  // and waits for the framework's answer callback.
  HeadlessBackend::Answer call(std::string raw, std::string label = "main",
                               std::optional<std::string> url = std::nullopt) {
    auto promise = std::make_shared<std::promise<HeadlessBackend::Answer>>();
    auto future = promise->get_future();
    backend_->post([this, promise, raw = std::move(raw), label, url] {
      backend_->post_message(
          label, raw, [promise](HeadlessBackend::Answer a) { promise->set_value(std::move(a)); },
          url);
    });
    return future.get();
  }

  // Fetches the key afresh on each call, so the message always carries the current main-window
  // key.
  HeadlessBackend::Answer invoke(std::string_view cmd, const Json& args = Json::object()) {
    return call(message(key(), cmd, args));
  }

  std::string key() {
    return on_main([this] { return key_of(*backend_->window("main")); });
  }

  HeadlessBackend& backend() { return *backend_; }
  AppHandle handle() { return app_->handle(); }
  // Only valid while the loop is still running; the value is -1 until `run()` has returned.
  int join() {
    loop_.join();
    return exit_code_;
  }

 private:
  HeadlessBackend* backend_ = nullptr;
  std::optional<App> app_;
  std::thread loop_;
  int exit_code_ = -1;
};

// Echoes its arguments (and the bytes' length) from a runtime task; declines "unknown".
Builder echo_builder(std::atomic<int>* calls) {
  Builder builder;
  // Returning false for "unknown" lets the framework give its own "not found" answer, and such
  // calls are not counted. `calls` may be null.
  builder.invoke_handler([calls](Invocation&& invocation) {
    if (invocation.command == "unknown") return false;
    if (calls != nullptr) calls->fetch_add(1);
    // The reply comes from a runtime task rather than from the loop, so answers reach the page
    // after the handler has returned.
    shared_runtime().spawn([inv = std::move(invocation)]() mutable {
      // A call sent with a "bytes" field arrives as a byte vector, and its length is echoed
      // instead of the arguments.
      if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&inv.body)) {
        inv.responder.resolve(Json{{"bytes", bytes->size()}});
      } else if (inv.command == "fail") {
        inv.responder.reject(Json("it failed"));
      } else {
        inv.responder.resolve(Json{{"cmd", inv.command}, {"args", std::get<Json>(inv.body)}});
      }
    });
    return true;
  });
  return builder;
}

TEST(AppTest, InvokeRoundTripThroughTheRuntime) {
  std::atomic<int> calls{0};
  Harness app(echo_builder(&calls));
  auto ok = app.invoke("echo", Json{{"b", 2}, {"a", 1}});
  EXPECT_TRUE(ok.ok);
  // The expected text keeps "b" before "a", so argument objects must not be re-sorted anywhere on
  // the way through.
  EXPECT_EQ(ok.value.dump(), R"({"cmd":"echo","args":{"b":2,"a":1}})") << "key order kept";
  auto failed = app.invoke("fail");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.value, Json("it failed"));
  // Sends "bytes" in place of "args"; the handler reports a length of 4, and this is the third
  // counted call.
  auto bytes = app.call(R"({"key":")" + app.key() + R"(","cmd":"b","bytes":"AAECAw=="})");
  EXPECT_TRUE(bytes.ok);
  EXPECT_EQ(bytes.value, (Json{{"bytes", 4}}));
  EXPECT_EQ(calls.load(), 3);
}

TEST(AppTest, UnknownCommandsAreAnsweredByTheFramework) {
  std::atomic<int> calls{0};
  Harness app(echo_builder(&calls));
  for (const char* name : {"unknown"}) {
    auto answer = app.invoke(name);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, Json(std::string("Command ") + name + " not found"));
  }
  // A builder with no invoke handler at all gives the same "not found" text.
  Harness bare{Builder{}};
  auto answer = bare.invoke("encrypt_message");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, Json("Command encrypt_message not found"));
  EXPECT_EQ(calls.load(), 0);
}

TEST(AppTest, CallsFailingTheGateRunNothing) {
  std::atomic<int> calls{0};
  Harness app(echo_builder(&calls));
  const std::string key = app.key();
  std::string wrong = key;
  // Flips the last character between '0' and '1' (any other character becomes '0'), so `wrong`
  // differs from the real key in exactly one place.
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  struct Case {
    const char* name;
    std::string raw;
    std::string label;
    std::optional<std::string> url;
  };
  // Each case breaks one thing about the call (key, origin, window, JSON shape, command type or
  // byte field) and must get the same short refusal without the handler running.
  const std::vector<Case> cases = {
      {"no key", R"({"cmd":"echo","args":{}})", "main", std::nullopt},
      {"wrong key", message(wrong, "echo", Json::object()), "main", std::nullopt},
      {"empty key", message("", "echo", Json::object()), "main", std::nullopt},
      {"key not a string", R"({"key":1,"cmd":"echo","args":{}})", "main", std::nullopt},
      {"other origin", message(key, "echo", Json::object()), "main", "https://evil.example/"},
      {"look-alike host", message(key, "echo", Json::object()), "main",
       "vurrovu://localhost.evil.example/"},
      {"about:blank", message(key, "echo", Json::object()), "main", "about:blank"},
      {"other window", message(key, "echo", Json::object()), "other", std::nullopt},
      {"not JSON", "{", "main", std::nullopt},
      {"not an object", "[1]", "main", std::nullopt},
      {"command not a string", R"({"key":")" + key + R"(","cmd":5})", "main", std::nullopt},
      {"bad bytes", R"({"key":")" + key + R"(","cmd":"b","bytes":"A"})", "main", std::nullopt},
      {"plugin with wrong key", message(wrong, "plugin:event|listen", Json{{"event", "x"}}), "main",
       std::nullopt},
  };
  for (const Case& c : cases) {
    auto answer = app.call(c.raw, c.label, c.url);
    EXPECT_FALSE(answer.ok) << c.name;
    EXPECT_EQ(answer.value, Json("IPC call refused")) << c.name;
  }
  EXPECT_EQ(calls.load(), 0) << "no refused call reached the handler";
  // Confirms the harness itself works after all the refusals.
  EXPECT_TRUE(app.invoke("echo").ok) << "the right key from the right page still works";
}

TEST(AppTest, CallsOverTheSizeLimitAreRefusedBeforeParsing) {
  std::atomic<int> calls{0};
  Harness app(echo_builder(&calls));
  const std::string head = R"({"key":")" + app.key() + R"(","cmd":"echo","args":{"pad":")";
  const std::string tail = R"("}})";
  // Pads the argument until the whole message is exactly `kMaxCallBytes` long, the largest size
  // still accepted.
  const std::string largest =
      head + std::string(kMaxCallBytes - head.size() - tail.size(), 'x') + tail;
  ASSERT_EQ(largest.size(), kMaxCallBytes);
  auto accepted = app.call(largest);
  EXPECT_TRUE(accepted.ok);
  EXPECT_EQ(accepted.value["args"]["pad"].get_ref<const std::string&>().size(),
            kMaxCallBytes - head.size() - tail.size());
  // One byte more, or text that is not JSON at all: the size decides before any parsing.
  for (const std::string& raw :
       {head + std::string(kMaxCallBytes - head.size() - tail.size() + 1, 'x') + tail,
        std::string(kMaxCallBytes + 1, '{')}) {
    auto refused = app.call(raw);
    EXPECT_FALSE(refused.ok);
    // Unparseable text past the limit gets the size refusal, not the plain "IPC call refused",
    // which shows that the size check comes first.
    EXPECT_EQ(refused.value, Json("IPC call refused: larger than 16777216 bytes"));
  }
  // Only the message of exactly the limit reached the handler.
  EXPECT_EQ(calls.load(), 1);
  // The bridge refuses such a call in the page already, with the same text.
  const std::string script =
      app.on_main([&] { return app.backend().window("main")->scripts.at(0); });
  EXPECT_NE(script.find("message.length > 16777216) return PromiseCtor.reject('IPC call refused: "
                        "larger than 16777216 bytes')"),
            std::string::npos);
}

// Messages at and above `detail::kMainThreadParseBytes` are mixed with small ones, and the test
// checks they are routed in the order they were posted.
TEST(AppTest, LargeCallsAreParsedAsideAndCallsKeepTheirOrder) {
  // Only the handler touches this, inside the loop; the test reads it through `on_main`.
  std::vector<std::string> routed;  // loop thread only
  Builder builder;
  builder.invoke_handler([&routed](Invocation&& invocation) {
    routed.push_back(invocation.command);
    invocation.responder.resolve(Json(invocation.command));
    return true;
  });
  Harness app(std::move(builder));
  const std::string key = app.key();
  const std::string big_head = R"({"key":")" + key + R"(","cmd":"big","args":{"pad":")";
  const std::vector<std::string> raws = {
      message(key, "first", Json::object()),
      big_head + std::string(detail::kMainThreadParseBytes, 'x') + R"("}})",
      message(key, "after-big", Json::object()),
      big_head + std::string(3 * detail::kMainThreadParseBytes, 'y') + R"("}})",
      message(key, "last", Json::object()),
  };
  std::vector<std::future<HeadlessBackend::Answer>> answers;
  // All five messages are posted from one loop task, so none of them is routed before the whole
  // batch has been queued.
  app.on_main([&] {
    for (const std::string& raw : raws) {
      auto promise = std::make_shared<std::promise<HeadlessBackend::Answer>>();
      answers.push_back(promise->get_future());
      app.backend().post_message(
          "main", raw, [promise](HeadlessBackend::Answer a) { promise->set_value(std::move(a)); });
    }
  });
  for (auto& answer : answers) {
    EXPECT_TRUE(answer.get().ok);
  }
  EXPECT_EQ(app.on_main([&] { return routed; }),
            (std::vector<std::string>{"first", "big", "after-big", "big", "last"}));
}

// The caller's text in an error is cut to its first 200 bytes followed by the full length: "x"
// plus 100000 "y" gives "x" plus 199 "y", then "... (100001 bytes)". The plug-in name is 14 bytes
// plus 5000 "z", so 5014 bytes.
TEST(AppTest, CallerTextInErrorsIsAShortPrefix) {
  Harness app{Builder{}};
  const std::string name = "x" + std::string(100000, 'y');
  auto unknown = app.invoke(name);
  EXPECT_EQ(unknown.value,
            Json("Command x" + std::string(199, 'y') + "... (100001 bytes) not found"));
  const std::string key = "plugin:dialog|" + std::string(5000, 'z');
  auto refused = app.invoke(key);
  EXPECT_EQ(refused.value,
            Json("Command " + key.substr(0, 200) + "... (5014 bytes) not allowed by ACL"));
}

TEST(AppTest, PluginCommandsPassThePermissionSet) {
  std::vector<std::string> seen;
  Builder builder;
  Plugin dialog;
  dialog.name = "dialog";
  dialog.page_scripts = {"/* dialog */"};
  // Receives only the part after "plugin:dialog|". Returning false for any other command makes the
  // framework answer "not found".
  dialog.commands = [&seen](std::string_view command, Invocation&& invocation) {
    if (command != "open") return false;
    seen.emplace_back(invocation.permission ? invocation.permission->command_key : "none");
    invocation.responder.resolve(Json("picked"));
    return true;
  };
  builder.plugin(std::move(dialog));
  AppConfig config = Harness::default_config();
  // "nothing" is allowed but the plug-in declines it, so the test can tell the ACL refusal apart
  // from "not found".
  config.permissions.allow("plugin:dialog|open");
  config.permissions.allow("plugin:dialog|nothing");
  Harness app(std::move(builder), std::move(config));

  auto open = app.invoke("plugin:dialog|open", Json{{"options", Json::object()}});
  EXPECT_TRUE(open.ok);
  EXPECT_EQ(open.value, Json("picked"));
  EXPECT_EQ(seen, (std::vector<std::string>{"plugin:dialog|open"}));

  struct Case {
    const char* command;
    const char* text;
  };
  // The unregistered fs plug-in and the unallowed "save" are both refused by the ACL, while
  // "nothing" passes the ACL and then fails routing.
  for (const Case& c : std::vector<Case>{
           {"plugin:fs|write_file", "Command plugin:fs|write_file not allowed by ACL"},
           {"plugin:dialog|save", "Command plugin:dialog|save not allowed by ACL"},
           {"plugin:dialog|nothing", "Command plugin:dialog|nothing not found"},
       }) {
    auto answer = app.invoke(c.command);
    EXPECT_FALSE(answer.ok) << c.command;
    EXPECT_EQ(answer.value, Json(c.text)) << c.command;
  }
  const auto& scripts = app.on_main([&] { return app.backend().window("main")->scripts; });
  // Exactly two scripts: the bridge first, then the plug-in's script.
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[1], "/* dialog */") << "plug-in scripts follow the bridge";
}

TEST(AppTest, EventsReachListeningPagesAndNativeListeners) {
  Harness app{Builder{}};
  auto listen = app.invoke("plugin:event|listen", Json{{"event", "update-available"}});
  ASSERT_TRUE(listen.ok) << listen.value.dump();
  // A page listener is answered with an unsigned id, which is later passed back as "eventId" to
  // unlisten.
  ASSERT_TRUE(listen.value.is_number_unsigned());

  std::promise<Json> native;
  const ListenerId native_id =
      app.handle().listen("update-available", [&native](const Json& p) { native.set_value(p); });
  ASSERT_TRUE(app.handle().emit("update-available", Json("0.2.0")));
  // Emitting an event nobody listens to still succeeds.
  ASSERT_TRUE(app.handle().emit("nobody-listens", Json(1)));
  EXPECT_EQ(native.get_future().get(), Json("0.2.0"));
  app.handle().unlisten(native_id);

  auto evaluated = app.on_main([&] { return app.backend().window("main")->evaluated; });
  // One delivery, since only the main page listened for "update-available"; the event for
  // "nobody-listens" produced no evaluation.
  ASSERT_EQ(evaluated.size(), 1u);
  EXPECT_NE(evaluated[0].find(R"("update-available","0.2.0")"), std::string::npos) << evaluated[0];
  EXPECT_NE(evaluated[0].find(app.key()), std::string::npos) << "delivery carries the key";

  auto unlisten = app.invoke("plugin:event|unlisten",
                             Json{{"event", "update-available"}, {"eventId", listen.value}});
  EXPECT_TRUE(unlisten.ok);
  ASSERT_TRUE(app.handle().emit("update-available", Json("0.3.0")));
  evaluated = app.on_main([&] { return app.backend().window("main")->evaluated; });
  EXPECT_EQ(evaluated.size(), 1u) << "no delivery after unlisten";

  // An empty event name is refused by `emit`, and a name with a space is refused when a page tries
  // to listen to it.
  EXPECT_FALSE(app.handle().emit("", Json(nullptr)));
  EXPECT_FALSE(app.invoke("plugin:event|listen", Json{{"event", "bad name"}}).ok);
}

TEST(AppTest, WindowMainStaysAtTheApplicationOrigin) {
  Harness app{Builder{}};
  EXPECT_EQ(app.on_main([&] { return app.backend().window("main")->url; }),
            "vurrovu://localhost/index.html");
  struct Case {
    const char* url;
    bool loads;
  };
  for (const Case& c : std::vector<Case>{{"vurrovu://localhost/chat/_/", true},
                                         {"https://example.com/", false},
                                         {"http://localhost:1420/", false},
                                         {"file:///etc/passwd", false},
                                         {"about:blank", false},
                                         {"vurrovu://other/", false}}) {
    EXPECT_EQ(app.on_main([&] { return app.backend().navigate("main", c.url); }), c.loads) << c.url;
  }
}

TEST(AppTest, DevelopmentUrlBecomesTheOnlyOrigin) {
  AppConfig config = Harness::default_config();
  // With a development URL set, that URL replaces the application origin both for loading and for
  // the IPC origin check.
  config.dev_url = "http://localhost:1420/";
  std::atomic<int> calls{0};
  Harness app(echo_builder(&calls), std::move(config));
  EXPECT_EQ(app.on_main([&] { return app.backend().window("main")->url; }),
            "http://localhost:1420/");
  EXPECT_TRUE(app.invoke("echo").ok);
  // A call from the usual application origin is now refused, which is why only one call is
  // counted.
  EXPECT_FALSE(
      app.call(message(app.key(), "echo", Json::object()), "main", "vurrovu://localhost/index.html")
          .ok);
  EXPECT_EQ(calls.load(), 1);
}

TEST(AppTest, SchemeRequestsReachTheConfiguredHandler) {
  AppConfig config = Harness::default_config();
  std::vector<std::string> paths;
  config.scheme_handler = [&paths](const SchemeRequest& request) {
    paths.push_back(request.path);
    SchemeResponse response;
    response.content_type = "text/plain";
    response.headers = {{"X-Test", "1"}};
    response.body = {'o', 'k'};
    return response;
  };
  Harness app(Builder{}, std::move(config));
  auto response =
      app.on_main([&] { return app.backend().fetch("vurrovu://localhost/chat/_/?x=1"); });
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.headers, (HeaderList{{"X-Test", "1"}}));
  EXPECT_EQ(paths, (std::vector<std::string>{"/chat/_/"}));

  // Without a configured handler, the scheme still serves index.html as HTML.
  Harness placeholder{Builder{}};
  auto page = placeholder.on_main(
      [&] { return placeholder.backend().fetch("vurrovu://localhost/index.html"); });
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.content_type, "text/html");
}

TEST(AppTest, SetupRunsOnceAfterWindowsExistAndExitCodeIsReturned) {
  std::atomic<int> runs{0};
  Builder builder;
  auto counter = std::make_shared<int>(41);
  builder.manage(counter);
  std::vector<std::string> order;
  Plugin plugin;
  plugin.name = "first";
  // Plug-in setup runs before the builder's setup hook, as the recorded `order` shows.
  plugin.setup = [&order](AppHandle&) -> Result<void> {
    order.emplace_back("plugin");
    return {};
  };
  builder.plugin(std::move(plugin));
  builder.setup([&](AppHandle& app) -> Result<void> {
    order.emplace_back("hook");
    runs.fetch_add(1);
    auto window = app.window("main");
    if (!window) return fail("no main window");
    if (auto titled = window->set_title("Test v1"); !titled) return titled;
    EXPECT_FALSE(app.window("missing").has_value());
    // `manage` stores the shared pointer itself, so `state<int>()` returns the same object.
    EXPECT_EQ(app.state<int>(), counter);
    TraySpec tray;
    tray.tooltip = "Test";
    return app.create_tray(std::move(tray));
  });
  Harness app(std::move(builder));
  EXPECT_EQ(app.on_main([&] { return app.backend().window("main")->title; }), "Test v1");
  EXPECT_EQ(app.on_main([&] { return app.backend().tray()->tooltip; }), "Test");
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(order, (std::vector<std::string>{"plugin", "hook"}));
  // Exits from a runtime task, off the loop thread, to show that `exit` works from another thread
  // and that `run()` returns its code.
  shared_runtime().spawn([h = app.handle()] { h.exit(3); });
  EXPECT_EQ(app.join(), 3);
}

TEST(AppTest, BuildNeedsWindowMain) {
  AppConfig config;
  WindowConfig other;
  other.label = "other";
  config.windows.push_back(other);
  // Build checks for the "main" window before anything runs.
  auto built = Builder{}.build(std::move(config), std::make_unique<HeadlessBackend>());
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "the configuration has no window \"main\"");
}

TEST(AppDeathTest, SetupErrorIsFatal) {
  // The threadsafe style makes gtest re-execute the test binary for the death statement instead of
  // forking a process that may already run other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Builder builder;
        builder.setup([](AppHandle&) -> Result<void> { return fail("no tray here"); });
        auto built = std::move(builder).build(Harness::default_config(),
                                              std::make_unique<HeadlessBackend>());
        if (built) (void)built->run();
      },
      "Failed to setup app: no tray here");
}

}  // namespace
}  // namespace vur_rovu::shell
