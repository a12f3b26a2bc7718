#pragma once

// The core's side of the application, shared by the builder, AppHandle and the backends.
// Application code uses AppHandle instead.

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vur_rovu/shell/app.hpp"
#include "vur_rovu/shell/backend.hpp"
#include "vur_rovu/shell/config.hpp"
#include "vur_rovu/shell/invocation.hpp"
#include "vur_rovu/shell/invoke_key.hpp"
#include "vur_rovu/shell/origin.hpp"
#include "vur_rovu/shell/plugin.hpp"
#include "vur_rovu/shell/state.hpp"

namespace vur_rovu::shell::detail {

class EventListeners;

// Why a raw call was not served. Refused calls run nothing.
inline constexpr std::string_view kCallRefusedText = "IPC call refused";

// Messages up to this size are parsed on the main thread as they arrive; larger ones (up to
// kMaxCallBytes) on a runtime worker, so that parsing them never holds the window.
inline constexpr std::size_t kMainThreadParseBytes = std::size_t{1} << 20U;

class AppCore : public std::enable_shared_from_this<AppCore> {
 public:
  AppCore(AppConfig config, std::vector<Plugin> plugins, StateRegistry states,
          InvokeHandler handler, SetupHook setup, std::unique_ptr<Backend> backend, InvokeKey key);

  [[nodiscard]] const AppConfig& config() const noexcept { return config_; }
  [[nodiscard]] const StateRegistry& states() const noexcept { return states_; }
  [[nodiscard]] Backend& backend() noexcept { return *backend_; }
  [[nodiscard]] const OriginPolicy& origin_policy() const noexcept { return origin_policy_; }
  [[nodiscard]] const InvokeKey& invoke_key() const noexcept { return key_; }

  // The address window `window` loads (application page -> custom scheme URL).
  [[nodiscard]] std::string start_url(const WindowConfig& window) const;

  // Scripts for the top frame of window "main", in injection order: the bridge, the
  // plug-ins' scripts in registration order, then the configuration's page scripts.
  [[nodiscard]] std::vector<std::string> main_window_scripts() const;

  // One raw message from a page's script-message handler (the JSON text the bridge posted).
  // `window_label` and `page_url` come from the web view that received it, not from the
  // message. Answers through `sink` exactly once, possibly later and from another thread.
  // Calls reach the invoke handler in the order their messages arrived, large ones included.
  void handle_ipc_message(std::string message_json, const WebViewRef& webview,
                          std::shared_ptr<ReplySink> sink);

  // Whether window `label` may load `url` (window "main" stays at the application origin).
  [[nodiscard]] bool may_navigate(std::string_view label, std::string_view url) const;

  // Whether a navigation to `url` may start in some frame of window `label`, decided before
  // any request is made (OriginPolicy::allows_navigation_to for window "main"). The backend
  // cannot tell the top frame from a subframe at that point, so both follow this rule.
  [[nodiscard]] bool may_start_navigation(std::string_view label, std::string_view url) const;

  [[nodiscard]] SchemeResponse serve_scheme(const SchemeRequest& request) const;

  // Events. emit() may be called from any thread.
  [[nodiscard]] Result<void> emit(std::string_view event, Json payload);
  ListenerId listen_native(std::string event, std::function<void(const Json&)> handler);
  void unlisten_native(ListenerId id);

  // The loop is ready: create the windows, run the plug-ins' set-up and the setup hook.
  // A setup error is fatal.
  void on_ready();

  // Main thread. The application is asked to end (`reason` "quit") or window "main" to close
  // ("closed"):
  // `then` runs on the main thread once every plug-in's prepare_end is ready, or after
  // kEndingGrace. A request while another waits is dropped (the first one ends the page).
  void end_after_plugins(std::string_view reason, UniqueFunction then);
  // Ends the application with `code` after the plug-ins (reason "quit"); any thread.
  void request_end(int code);

  // Ends the runtime's use of this core (called when the loop has ended).
  void shut_down();

 private:
  // A call whose message is parsed on a worker, or that waits behind one that is.
  struct QueuedCall {
    WebViewRef webview;
    std::shared_ptr<ReplySink> sink;
    Json message;
    bool parsed = false;
  };
  void admit(Json message, const WebViewRef& webview, std::shared_ptr<ReplySink> sink);
  void admit_parsed_calls();
  void route(Invocation&& invocation);
  void deliver_to_pages(const std::string& event, const Json& payload);

  AppConfig config_;
  std::vector<Plugin> plugins_;
  StateRegistry states_;
  InvokeHandler handler_;
  SetupHook setup_;
  std::unique_ptr<Backend> backend_;
  InvokeKey key_;
  OriginPolicy origin_policy_;

  // Shared with the "event" plug-in, the first of plugins_.
  std::shared_ptr<EventListeners> events_;
  std::deque<std::shared_ptr<QueuedCall>> queued_calls_;  // main thread only
  bool ending_ = false;                                   // main thread only
};

}  // namespace vur_rovu::shell::detail
