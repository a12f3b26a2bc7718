#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "vur_rovu/shell/app_handle.hpp"
#include "vur_rovu/shell/backend.hpp"
#include "vur_rovu/shell/config.hpp"
#include "vur_rovu/shell/invocation.hpp"
#include "vur_rovu/shell/plugin.hpp"
#include "vur_rovu/shell/result.hpp"
#include "vur_rovu/shell/state.hpp"

namespace vur_rovu::shell {

// Runs once on the main thread when the event loop is ready and the windows exist. An error
// is fatal: "Failed to setup app: " + error on standard error, then abort.
using SetupHook = std::function<Result<void>(AppHandle&)>;

class App;

// Assembles the application: plug-ins in order, managed state, the invoke handler and the
// setup hook; then build() with the configuration and a backend (GTK or headless).
class Builder {
 public:
  Builder() = default;

  Builder& plugin(Plugin plugin);

  // One value per type; a second value of the same type is ignored (returns false via
  // `managed`).
  template <class T>
  Builder& manage(std::shared_ptr<T> value) {
    last_manage_ok_ = states_.manage<T>(std::move(value));
    return *this;
  }
  [[nodiscard]] bool managed() const noexcept { return last_manage_ok_; }

  Builder& invoke_handler(InvokeHandler handler);
  Builder& setup(SetupHook hook);

  // Fails when the configuration has no window "main" or the backend cannot start (no
  // display, for instance).
  [[nodiscard]] Result<App> build(AppConfig config, std::unique_ptr<Backend> backend) &&;

 private:
  std::vector<Plugin> plugins_;
  StateRegistry states_;
  InvokeHandler handler_;
  SetupHook setup_;
  bool last_manage_ok_ = true;
};

// The built application.
class App {
 public:
  App(App&&) noexcept;
  App& operator=(App&&) noexcept;
  ~App();

  // Runs the event loop: creates the windows, runs the setup hook once, serves calls until an
  // exit is requested; returns the requested exit code.
  int run();

  // Another instance of the application was running and brought its window forward in place
  // of this start (AppConfig::single_instance); run() returns 0 without opening anything.
  [[nodiscard]] bool handed_over() const;

  [[nodiscard]] AppHandle handle() const;

 private:
  friend class Builder;
  explicit App(std::shared_ptr<detail::AppCore> core);
  std::shared_ptr<detail::AppCore> core_;
};

}  // namespace vur_rovu::shell
