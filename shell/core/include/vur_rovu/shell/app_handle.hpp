#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vur_rovu/shell/json.hpp"
#include "vur_rovu/shell/result.hpp"
#include "vur_rovu/shell/runtime.hpp"
#include "vur_rovu/shell/state.hpp"
#include "vur_rovu/shell/unique_function.hpp"

namespace vur_rovu::shell {

namespace detail {
class AppCore;
}
struct TraySpec;
struct AppConfig;

// A window of the running application. Its operations run on the main thread only.
class WindowHandle {
 public:
  WindowHandle(std::shared_ptr<detail::AppCore> core, std::string label)
      : core_(std::move(core)), label_(std::move(label)) {}
  [[nodiscard]] const std::string& label() const noexcept { return label_; }
  [[nodiscard]] Result<void> set_title(const std::string& title) const;
  [[nodiscard]] Result<void> unminimize() const;
  [[nodiscard]] Result<void> show() const;
  [[nodiscard]] Result<void> set_focus() const;

 private:
  std::shared_ptr<detail::AppCore> core_;
  std::string label_;
};

using ListenerId = std::uint64_t;

// A cheap, copyable reference to the running application; safe to use from any thread
// unless a function says otherwise.
class AppHandle {
 public:
  AppHandle() = default;
  explicit AppHandle(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}

  // Managed state registered with the builder; nullptr when no value of that type is.
  template <class T>
  [[nodiscard]] std::shared_ptr<T> state() const {
    return states().template get<T>();
  }

  // Sends an event to every page listener (delivered on the main thread) and every native
  // listener. Fails only for an empty event name.
  [[nodiscard]] Result<void> emit(std::string_view event, Json payload) const;

  // A native listener, called on the main thread.
  ListenerId listen(std::string event, std::function<void(const Json&)> handler) const;
  void unlisten(ListenerId id) const;

  // Runs `task` on the main thread, after the current main-loop iteration.
  void dispatch(UniqueFunction task) const;

  // Asks the event loop to end; App::run() then returns `code`.
  void exit(int code) const;

  // Main thread only.
  [[nodiscard]] std::optional<WindowHandle> window(std::string_view label) const;
  [[nodiscard]] Result<void> create_tray(TraySpec spec) const;

  // The configuration the application was built from; read-only.
  [[nodiscard]] const AppConfig& config() const;

  [[nodiscard]] Runtime& runtime() const;
  [[nodiscard]] const StateRegistry& states() const;
  [[nodiscard]] explicit operator bool() const noexcept { return core_ != nullptr; }

 private:
  std::shared_ptr<detail::AppCore> core_;
};

}  // namespace vur_rovu::shell
