#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vur_rovu/shell/app_core.hpp"
#include "vur_rovu/shell/backend.hpp"
#include "vur_rovu/shell/tray.hpp"

namespace vur_rovu::shell::headless {

// A backend with no display: windows are records, the main loop is a task queue on the thread
// that calls run(), and a page is simulated by posting raw bridge messages. Tests use it to
// drive the whole core (gate, routing, events, setup) exactly as the GTK backend does.
class HeadlessBackend final : public Backend {
 public:
  struct Window {
    WindowConfig config;
    std::string url;  // the address the window shows
    std::string title;
    std::vector<std::string> scripts;    // injected at document start
    std::vector<std::string> evaluated;  // scripts run by the core (events)
    std::vector<WindowOp> ops;           // un-minimise, show, focus requests in order
  };

  HeadlessBackend() = default;

  [[nodiscard]] Result<void> init(std::shared_ptr<detail::AppCore> core) override;
  int run(UniqueFunction on_ready) override;
  void post(UniqueFunction task) override;
  void request_exit(int code) override;
  [[nodiscard]] Result<void> create_window(const WindowConfig& window) override;
  [[nodiscard]] bool has_window(std::string_view label) const override;
  void evaluate_script(std::string_view label, std::string script) override;
  [[nodiscard]] Result<void> window_op(std::string_view label, WindowOp op) override;
  [[nodiscard]] Result<void> set_window_title(std::string_view label,
                                              const std::string& title) override;
  [[nodiscard]] Result<void> create_tray(TraySpec spec) override;

  // Test hooks, main thread (inside run) unless noted.
  // Simulates the page of window `label` posting `message_json` through the bridge handler,
  // as if from `page_url` (defaults to what the window shows).
  struct Answer {
    bool ok = false;
    Json value;
  };
  using AnswerCallback = std::function<void(Answer)>;
  void post_message(std::string_view label, std::string message_json, AnswerCallback on_answer,
                    std::optional<std::string> page_url = std::nullopt);
  // Simulates a navigation request; true when the window loaded `url`.
  bool navigate(std::string_view label, const std::string& url);
  [[nodiscard]] SchemeResponse fetch(const std::string& uri) const;
  [[nodiscard]] const Window* window(std::string_view label) const;
  [[nodiscard]] const std::optional<TraySpec>& tray() const noexcept { return tray_; }
  // Makes later tray, title or window requests fail with `error` (nullopt: succeed again).
  void fail_tray_with(std::optional<std::string> error) { tray_failure_ = std::move(error); }
  void fail_window_requests_with(std::optional<std::string> error) {
    window_failure_ = std::move(error);
  }

  // Any thread: the exit code once run() has returned.
  [[nodiscard]] std::optional<int> exit_code() const;

 private:
  detail::AppCore* core_ = nullptr;  // owns this backend
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<UniqueFunction> queue_;
  std::optional<int> exit_requested_;
  std::optional<int> exit_code_;
  std::map<std::string, Window, std::less<>> windows_;
  std::optional<TraySpec> tray_;
  std::optional<std::string> tray_failure_;
  std::optional<std::string> window_failure_;
  std::uint64_t next_webview_id_ = 1;
  std::map<std::string, std::uint64_t, std::less<>> webview_ids_;
};

}  // namespace vur_rovu::shell::headless
