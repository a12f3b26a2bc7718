/*
 * Runs a window-less platform layer: windows and the tray are plain records kept in maps, and page
 * messages go straight to the application core. run() drains a mutex-guarded task queue on the
 * calling thread until request_exit() is seen, while post() and request_exit() take the mutex and
 * wake it through the condition variable. Answers to page messages come back through QueuedSink as
 * tasks on that same queue, so answer callbacks run inside run(). init() must come before any
 * window or message call, since those use the stored core pointer.
 */
#include "vur_rovu/shell/headless/backend.hpp"

#include "vur_rovu/shell/bridge.hpp"
#include "vur_rovu/shell/window_label.hpp"

namespace vur_rovu::shell::headless {
namespace {

// Answers go back through the main queue, as in the GTK backend.
class QueuedSink final : public ReplySink {
 public:
  QueuedSink(HeadlessBackend* backend, HeadlessBackend::AnswerCallback callback)
      : backend_(backend), callback_(std::move(callback)) {}
  // The callback is copied into the task rather than moved out, so the sink stays usable if
  // deliver is called again; an empty callback drops the answer.
  void deliver(bool ok, Json value) override {
    backend_->post([cb = callback_, ok, v = std::move(value)]() mutable {
      if (cb) cb(HeadlessBackend::Answer{ok, std::move(v)});
    });
  }

 private:
  HeadlessBackend* backend_;
  HeadlessBackend::AnswerCallback callback_;
};

}  // namespace

Result<void> HeadlessBackend::init(std::shared_ptr<detail::AppCore> core) {
  // Only a raw pointer is kept and the shared_ptr itself is not stored, so the core must stay
  // alive elsewhere for as long as this backend uses it.
  core_ = core.get();
  return {};
}

int HeadlessBackend::run(UniqueFunction on_ready) {
  // on_ready is queued rather than called, so it runs on this thread inside the loop, after any
  // tasks posted before run().
  post(std::move(on_ready));
  for (;;) {
    UniqueFunction task;
    {
      std::unique_lock<std::mutex> hold(mutex_);
      // An exit request wins over queued work: the loop stops even with tasks pending, and those
      // tasks are discarded unrun.
      wake_.wait(hold, [this] { return exit_requested_.has_value() || !queue_.empty(); });
      if (exit_requested_) {
        exit_code_ = *exit_requested_;
        queue_.clear();
        break;
      }
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // The task runs with the mutex released, so it may post more tasks or request exit without
    // deadlocking.
    task();
  }
  std::lock_guard<std::mutex> hold(mutex_);
  return *exit_code_;
}

void HeadlessBackend::post(UniqueFunction task) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void HeadlessBackend::request_exit(int code) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Only the first request counts: request_exit(0) followed by request_exit(3) still ends run()
    // with 0.
    if (!exit_requested_) exit_requested_ = code;
  }
  wake_.notify_one();
}

Result<void> HeadlessBackend::create_window(const WindowConfig& window) {
  Window record;
  record.config = window;
  record.title = window.title;
  record.url = core_->start_url(window);
  if (window.label == kMainWindowLabel) record.scripts = core_->main_window_scripts();
  webview_ids_[window.label] = next_webview_id_++;
  windows_[window.label] = std::move(record);
  return {};
}

bool HeadlessBackend::has_window(std::string_view label) const {
  return windows_.find(label) != windows_.end();
}

void HeadlessBackend::evaluate_script(std::string_view label, std::string script) {
  if (auto it = windows_.find(label); it != windows_.end()) {
    it->second.evaluated.push_back(std::move(script));
  }
}

Result<void> HeadlessBackend::window_op(std::string_view label, WindowOp op) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return fail("no window " + std::string(label));
  // The op is recorded before the configured failure is checked, so a failing call still leaves
  // its op in the record; set_window_title instead leaves the title unchanged on failure.
  it->second.ops.push_back(op);
  if (window_failure_) return fail(*window_failure_);
  return {};
}

Result<void> HeadlessBackend::set_window_title(std::string_view label, const std::string& title) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return fail("no window " + std::string(label));
  if (window_failure_) return fail(*window_failure_);
  it->second.title = title;
  return {};
}

Result<void> HeadlessBackend::create_tray(TraySpec spec) {
  if (tray_failure_) return fail(*tray_failure_);
  tray_ = std::move(spec);
  return {};
}

void HeadlessBackend::post_message(std::string_view label, std::string message_json,
                                   AnswerCallback on_answer, std::optional<std::string> page_url) {
  WebViewRef ref;
  ref.window_label = std::string(label);
  if (auto it = windows_.find(label); it != windows_.end()) {
    // A caller-given page URL wins over the window's current URL; a message for an unknown label
    // still reaches the core, with an empty URL unless one was given.
    ref.url = page_url.value_or(it->second.url);
    ref.id = webview_ids_[ref.window_label];
  } else {
    ref.url = page_url.value_or("");
  }
  core_->handle_ipc_message(std::move(message_json), ref,
                            std::make_shared<QueuedSink>(this, std::move(on_answer)));
}

bool HeadlessBackend::navigate(std::string_view label, const std::string& url) {
  auto it = windows_.find(label);
  if (it == windows_.end() || !core_->may_navigate(label, url)) return false;
  it->second.url = url;
  return true;
}

SchemeResponse HeadlessBackend::fetch(const std::string& uri) const {
  SchemeRequest request;
  request.uri = uri;
  request.method = "GET";
  const std::string prefix = app_origin();
  // A URI starting with the app origin keeps only the rest as its path, so origin + "/a/b?x=1#y"
  // gives "/a/b" after the cut below; any other URI is kept whole as the path.
  request.path = uri.starts_with(prefix) ? uri.substr(prefix.size()) : uri;
  if (const auto cut = request.path.find_first_of("?#"); cut != std::string::npos) {
    request.path.resize(cut);
  }
  return core_->serve_scheme(request);
}

const HeadlessBackend::Window* HeadlessBackend::window(std::string_view label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second;
}

std::optional<int> HeadlessBackend::exit_code() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return exit_code_;
}

}  // namespace vur_rovu::shell::headless
