#pragma once

// A headless application with window "main" and the desktop router installed, its loop on its
// own thread; commands reach it as IPC messages from the page, the way the bridge sends them.
// Shared by the router tests and the benchmarks.

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "vur_rovu/desktop/app_state.hpp"
#include "vur_rovu/desktop/command_router.hpp"
#include "vur_rovu/shell/app.hpp"
#include "vur_rovu/shell/headless/backend.hpp"

namespace vur_rovu::desktop::testing {

class HeadlessRouterApp {
 public:
  using Answer = shell::headless::HeadlessBackend::Answer;

  // Builds the application around `state` and returns once window main's page script, which
  // carries the invoke key, is in place.
  [[nodiscard]] static shell::Result<std::unique_ptr<HeadlessRouterApp>> start(
      std::shared_ptr<AppState> state = std::make_shared<AppState>()) {
    auto owned = std::make_unique<shell::headless::HeadlessBackend>();
    auto* backend = owned.get();
    shell::Builder builder;
    builder.manage(std::move(state));
    builder.invoke_handler(command_router);
    shell::AppConfig config;
    config.product_name = "Vur Rovu";
    shell::WindowConfig main;
    main.title = "Vur Rovu";
    config.windows.push_back(main);
    auto built = std::move(builder).build(std::move(config), std::move(owned));
    if (!built) return shell::fail(built.error());
    std::unique_ptr<HeadlessRouterApp> app(new HeadlessRouterApp(std::move(*built), backend));
    // Window main exists once the loop has run its start-up; ask until it does.
    for (int tries = 0; app->key_.empty(); ++tries) {
      if (tries > 1000) return shell::fail("window main never appeared");
      std::promise<void> asked;
      backend->post([&app, backend, &asked] {
        if (const auto* window = backend->window("main"); window && !window->scripts.empty()) {
          const std::string& script = window->scripts.front();
          const std::string marker = "var KEY = '";
          const auto from = script.find(marker) + marker.size();
          app->key_ = script.substr(from, script.find('\'', from) - from);
        }
        asked.set_value();
      });
      asked.get_future().wait();
      if (app->key_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return app;
  }

  HeadlessRouterApp(const HeadlessRouterApp&) = delete;
  HeadlessRouterApp& operator=(const HeadlessRouterApp&) = delete;
  ~HeadlessRouterApp() {
    app_.handle().exit(0);
    loop_.join();
  }

  // Sends one IPC message from the page; `done` runs on the loop thread with the answer.
  // Messages are handled in the order they are sent.
  void send(std::string_view cmd, Json args, std::function<void(Answer)> done) {
    backend_->post(
        [this, cmd = std::string(cmd), args = std::move(args), done = std::move(done)]() mutable {
          Json message = Json::object();
          message["key"] = key_;
          message["cmd"] = cmd;
          message["args"] = std::move(args);
          backend_->post_message("main", message.dump(), std::move(done));
        });
  }

  [[nodiscard]] std::future<Answer> invoke_async(std::string_view cmd, Json args) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    send(cmd, std::move(args), [promise](Answer a) { promise->set_value(std::move(a)); });
    return future;
  }

  // The answer of one call, however long it takes: the test's own time-out is the limit.
  [[nodiscard]] Answer invoke(std::string_view cmd, Json args = Json::object()) {
    return invoke_async(cmd, std::move(args)).get();
  }

 private:
  HeadlessRouterApp(shell::App app, shell::headless::HeadlessBackend* backend)
      : app_(std::move(app)), backend_(backend), loop_([this] { app_.run(); }) {}

  shell::App app_;
  shell::headless::HeadlessBackend* backend_;  // owned by app_
  std::string key_;  // the invoke key, found on the loop thread during start()
  std::thread loop_;
};

}  // namespace vur_rovu::desktop::testing
