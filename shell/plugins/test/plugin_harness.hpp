#pragma once

// A headless application on a loop thread of its own, with scripted natives, for tests that
// call plug-in commands the way a page does.

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "vur_rovu/shell/app.hpp"
#include "vur_rovu/shell/headless/backend.hpp"
#include "vur_rovu/shell/plugins/natives.hpp"

namespace vur_rovu::shell::plugins::testing {

// Answers the open dialog with the next scripted pick; records what was asked.
class ScriptedDialogs final : public DialogProvider {
 public:
  std::vector<std::vector<std::string>> picks;  // consumed from the front
  std::vector<OpenDialogOptions> asked;
  std::vector<MessageDialogOptions> messages;
  bool accept_messages = true;

  void open(OpenDialogOptions options,
            std::function<void(std::vector<std::string>)> done) override {
    asked.push_back(std::move(options));
    std::vector<std::string> pick;
    if (!picks.empty()) {
      pick = std::move(picks.front());
      picks.erase(picks.begin());
    }
    done(std::move(pick));
  }
  // With hold_messages set, a message stays open until answer_held() is called.
  bool hold_messages = false;
  std::function<void(bool)> held;

  void message(MessageDialogOptions options, std::function<void(bool)> done) override {
    messages.push_back(std::move(options));
    if (hold_messages) {
      held = std::move(done);
      return;
    }
    done(accept_messages);
  }
  bool showing() const override { return static_cast<bool>(held); }
  void answer_held(bool accepted) {
    auto done = std::move(held);
    held = nullptr;
    done(accepted);
  }
};

class RecordingLauncher final : public UriLauncher {
 public:
  std::vector<std::string> launched;
  bool no_handler = false;  // every launch fails as on a desktop without the program
  Result<void> launch(const std::string& uri) override {
    if (no_handler) return fail("cannot open " + uri + ": no handler");
    launched.push_back(uri);
    return {};
  }
};

class RecordingNotifier final : public Notifier {
 public:
  std::vector<DesktopNotification> shown;
  void notify(DesktopNotification note, std::function<void(Result<void>)> done) override {
    shown.push_back(std::move(note));
    done({});
  }
};

struct ScriptedNatives {
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
  std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
  [[nodiscard]] Natives natives() const { return Natives{dialogs, launcher, notifier}; }
};

class Harness {
 public:
  using Answer = headless::HeadlessBackend::Answer;

  // Runs `f` on the loop thread and waits for its value.
  template <class F>
  auto on_main(F&& f) {
    using R = decltype(f());
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    backend_->post([promise, fn = std::forward<F>(f)]() mutable { promise->set_value(fn()); });
    return future.get();
  }

  Harness(Builder builder, AppConfig config) {
    auto backend = std::make_unique<headless::HeadlessBackend>();
    backend_ = backend.get();
    auto built = std::move(builder).build(std::move(config), std::move(backend));
    if (!built) throw std::runtime_error(built.error());
    app_.emplace(std::move(*built));
    ended_ = ran_.get_future().share();
    loop_ = std::thread([this] { ran_.set_value(app_->run()); });
    on_main([] { return 0; });
  }
  ~Harness() {
    app_->handle().exit(0);
    loop_.join();
  }
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  // Calls `cmd` as the page of window `label` would; the answer arrives in the future.
  std::future<Answer> invoke_async(const std::string& cmd, const Json& args = Json::object(),
                                   const std::string& label = "main") {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    send(
        cmd, args, [promise](Answer a) { promise->set_value(std::move(a)); }, label);
    return future;
  }

  // The same, with the answer handed to `on_answer` on the loop thread as it arrives.
  void send(const std::string& cmd, const Json& args, std::function<void(Answer)> on_answer,
            const std::string& label = "main") {
    backend_->post([this, cmd, args, label, on_answer = std::move(on_answer)] {
      Json message = Json::object();
      message["key"] = key_of_main();
      message["cmd"] = cmd;
      message["args"] = args;
      backend_->post_message(label, message.dump(), on_answer);
    });
  }

  // The same, waiting for the answer.
  Answer invoke(const std::string& cmd, const Json& args = Json::object(),
                const std::string& label = "main") {
    auto future = invoke_async(cmd, args, label);
    return future.get();
  }

  // The exit code, once the application's loop has ended.
  [[nodiscard]] std::shared_future<int> ended() const { return ended_; }

  // The running application, as plug-ins see it.
  [[nodiscard]] AppHandle handle() { return app_->handle(); }

  // The scripts window "main" was given, in injection order.
  std::vector<std::string> main_scripts() {
    return on_main([this] { return backend_->window("main")->scripts; });
  }

 private:
  std::string key_of_main() {
    const std::string& script = backend_->window("main")->scripts.at(0);
    const std::string marker = "var KEY = '";
    const auto start = script.find(marker) + marker.size();
    return script.substr(start, script.find('\'', start) - start);
  }

  headless::HeadlessBackend* backend_ = nullptr;
  std::optional<App> app_;
  std::promise<int> ran_;
  std::shared_future<int> ended_;
  std::thread loop_;
};

}  // namespace vur_rovu::shell::plugins::testing
