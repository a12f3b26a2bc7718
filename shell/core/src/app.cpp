/*
 * Assembles an application from a builder, runs it on a platform backend and routes handle
 * requests into one shared core. Builder gathers plug-ins, the invoke handler and the setup hook;
 * build checks the window labels, creates AppCore with a fresh invoke key and lets the backend
 * initialise against that core. App::run hands the main loop to the backend, whose on_ready
 * callback creates the windows and runs the setup steps; shut_down follows once the loop returns.
 * AppHandle and WindowHandle only hold a shared pointer to the core and forward to it or to its
 * backend. Ending waits for plug-ins through end_after_plugins, bounded by kEndingGrace.
 */
#include "vur_rovu/shell/app.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

#include "events.hpp"
#include "vur_rovu/shell/app_core.hpp"
#include "vur_rovu/shell/bridge.hpp"
#include "vur_rovu/shell/tray.hpp"
#include "vur_rovu/shell/window_label.hpp"

namespace vur_rovu::shell {

// Backends that do not override this refuse every tray request with this text.
Result<void> Backend::create_tray(TraySpec /*spec*/) {
  return fail("this backend has no system tray");
}

// ---------------------------------------------------------------------------------------
// Builder and App

Builder& Builder::plugin(Plugin plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

// Build consumes the builder. It fails on a null backend, on any repeated label or when no window
// is labelled "main". For example, windows "main", "tray", "main" fail at the third entry with
// "duplicate window label main". init receives the core so the backend can call back into it, and
// an init error becomes the build error.
Result<App> Builder::build(AppConfig config, std::unique_ptr<Backend> backend) && {
  if (!backend) return fail("no backend");
  bool has_main = false;
  std::set<std::string, std::less<>> labels;
  for (const WindowConfig& window : config.windows) {
    if (!labels.insert(window.label).second) return fail("duplicate window label " + window.label);
    has_main = has_main || window.label == kMainWindowLabel;
  }
  if (!has_main) return fail("the configuration has no window \"main\"");
  auto core = std::make_shared<detail::AppCore>(
      std::move(config), std::move(plugins_), std::move(states_), std::move(handler_),
      std::move(setup_), std::move(backend), InvokeKey::generate());
  if (auto started = core->backend().init(core); !started) return fail(started.error());
  return App(std::move(core));
}

App::App(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}
App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;
App::~App() = default;

// The local copy and the closure share ownership of the core for the whole loop. shut_down runs on
// both paths; a handed-over start runs no loop and returns 0.
int App::run() {
  auto core = core_;
  if (core->backend().handed_over()) {
    core->shut_down();
    return 0;
  }
  const int code = core->backend().run([core] { core->on_ready(); });
  core->shut_down();
  return code;
}

bool App::handed_over() const { return core_->backend().handed_over(); }

AppHandle App::handle() const { return AppHandle(core_); }

// ---------------------------------------------------------------------------------------
// AppHandle and WindowHandle

Result<void> AppHandle::emit(std::string_view event, Json payload) const {
  return core_->emit(event, std::move(payload));
}

ListenerId AppHandle::listen(std::string event, std::function<void(const Json&)> handler) const {
  return core_->listen_native(std::move(event), std::move(handler));
}

void AppHandle::unlisten(ListenerId id) const { core_->unlisten_native(id); }

void AppHandle::dispatch(UniqueFunction task) const { core_->backend().post(std::move(task)); }

void AppHandle::exit(int code) const { core_->request_end(code); }

// Yields nothing when the backend knows no window of that label. The handle keeps only the label,
// so later calls on a window that has since closed get their answer from the backend.
std::optional<WindowHandle> AppHandle::window(std::string_view label) const {
  if (!core_->backend().has_window(label)) return std::nullopt;
  return WindowHandle(core_, std::string(label));
}

Result<void> AppHandle::create_tray(TraySpec spec) const {
  return core_->backend().create_tray(std::move(spec));
}

// This is the process-wide runtime, the same for every handle.
Runtime& AppHandle::runtime() const { return shared_runtime(); }

const StateRegistry& AppHandle::states() const { return core_->states(); }

Result<void> WindowHandle::set_title(const std::string& title) const {
  return core_->backend().set_window_title(label_, title);
}
Result<void> WindowHandle::unminimize() const {
  return core_->backend().window_op(label_, Backend::WindowOp::kUnminimize);
}
Result<void> WindowHandle::show() const {
  return core_->backend().window_op(label_, Backend::WindowOp::kShow);
}
Result<void> WindowHandle::set_focus() const {
  return core_->backend().window_op(label_, Backend::WindowOp::kFocus);
}

// ---------------------------------------------------------------------------------------
// AppCore

namespace detail {

AppCore::AppCore(AppConfig config, std::vector<Plugin> plugins, StateRegistry states,
                 InvokeHandler handler, SetupHook setup, std::unique_ptr<Backend> backend,
                 InvokeKey key)
    : config_(std::move(config)),
      plugins_(std::move(plugins)),
      states_(std::move(states)),
      handler_(std::move(handler)),
      setup_(std::move(setup)),
      backend_(std::move(backend)),
      key_(std::move(key)),
      origin_policy_(OriginPolicy::for_app(config_.dev_url)),
      events_(std::make_shared<EventListeners>()) {
  // First, as the framework's own: an application plug-in of the same name never shadows it.
  plugins_.insert(plugins_.begin(), event_plugin(events_));
}

std::string AppCore::start_url(const WindowConfig& window) const {
  if (window.label == kMainWindowLabel && config_.dev_url && !config_.dev_url->empty()) {
    return *config_.dev_url;
  }
  if (origin_of(window.url)) return window.url;
  std::string page = window.url;
  while (!page.empty() && page.front() == '/') page.erase(page.begin());
  return app_origin() + "/" + page;
}

// The bridge comes first because plug-in namespace scripts attach only where the bridge installed
// its global. After it come plug-in scripts in plug-in order, with the event plug-in first, and
// then the application's own scripts.
std::vector<std::string> AppCore::main_window_scripts() const {
  std::vector<std::string> scripts;
  scripts.push_back(bridge_script(key_.expose_for_bridge(), origin_policy_.allowed_origin()));
  for (const Plugin& plugin : plugins_) {
    scripts.insert(scripts.end(), plugin.page_scripts.begin(), plugin.page_scripts.end());
  }
  scripts.insert(scripts.end(), config_.page_scripts.begin(), config_.page_scripts.end());
  return scripts;
}

// Only window "main" is held to the origin policy; other windows may go anywhere.
bool AppCore::may_navigate(std::string_view label, std::string_view url) const {
  if (label != kMainWindowLabel) return true;
  return origin_policy_.allows(url);
}

bool AppCore::may_start_navigation(std::string_view label, std::string_view url) const {
  if (label != kMainWindowLabel) return true;
  return origin_policy_.allows_navigation_to(url);
}

SchemeResponse AppCore::serve_scheme(const SchemeRequest& request) const {
  if (config_.scheme_handler) return config_.scheme_handler(request);
  return placeholder_scheme_handler(request);
}

// Order is main window, other windows, plug-in setups in registration order, then the application
// hook. Any failure prints the error and aborts the process.
void AppCore::on_ready() {
  auto fatal = [](const std::string& error) {
    std::fprintf(stderr, "Failed to setup app: %s\n", error.c_str());
    std::fflush(stderr);
    std::abort();
  };
  // Window "main" first, so the hook and the plug-ins always find it.
  for (const WindowConfig& window : config_.windows) {
    if (window.label != kMainWindowLabel) continue;
    if (auto made = backend_->create_window(window); !made) fatal(made.error());
  }
  for (const WindowConfig& window : config_.windows) {
    if (window.label == kMainWindowLabel) continue;
    if (auto made = backend_->create_window(window); !made) fatal(made.error());
  }
  AppHandle handle(shared_from_this());
  for (const Plugin& plugin : plugins_) {
    if (!plugin.setup) continue;
    if (auto done = plugin.setup(handle); !done) fatal(done.error());
  }
  if (setup_) {
    if (auto done = setup_(handle); !done) fatal(done.error());
  }
}

// ending_ makes a second request a no-op while a wait is in progress. With no plug-in that has
// prepare_end, `then` runs at once and ending_ stays false.
void AppCore::end_after_plugins(std::string_view reason, UniqueFunction then) {
  if (ending_) return;
  // Waits for the plug-ins' answers and the bound, whichever comes first; `then` runs once.
  struct Waiting {
    std::mutex mutex;
    std::size_t plugins = 0;
    UniqueFunction then;
    std::weak_ptr<AppCore> core;
  };
  auto waiting = std::make_shared<Waiting>();
  for (const Plugin& plugin : plugins_) {
    if (plugin.prepare_end) ++waiting->plugins;
  }
  if (waiting->plugins == 0) return then();
  ending_ = true;
  waiting->then = std::move(then);
  waiting->core = weak_from_this();
  // go may run twice, once from the last ready call and once from the timer. Swapping `then` out
  // under the mutex lets only the first caller get it, so the second finds it empty and returns.
  auto go = [waiting] {
    UniqueFunction next;
    {
      std::lock_guard lock(waiting->mutex);
      std::swap(next, waiting->then);
    }
    auto core = waiting->core.lock();
    if (!next || !core) return;
    // go can run on a worker or plug-in thread, so `then` is posted to the main thread. ending_ is
    // cleared there so a later end can start a new wait.
    core->backend().post([core, next = std::move(next)]() mutable {
      core->ending_ = false;
      next();
    });
  };
  for (const Plugin& plugin : plugins_) {
    if (!plugin.prepare_end) continue;
    // Each ready call lowers the count, and the call that brings it to zero triggers go.
    plugin.prepare_end(reason, [waiting, go] {
      bool last = false;
      {
        std::lock_guard lock(waiting->mutex);
        last = --waiting->plugins == 0;
      }
      if (last) go();
    });
  }
  // After 2500 ms go fires whether or not every plug-in answered. If they all answered first,
  // `then` is already taken and this call does nothing.
  shared_runtime().spawn_after(kEndingGrace, go);
}

// Posting lets request_end be called from any thread. The weak pointers make a task that runs
// after the core is gone do nothing.
void AppCore::request_end(int code) {
  std::weak_ptr<AppCore> weak = weak_from_this();
  backend_->post([weak, code] {
    auto core = weak.lock();
    if (!core) return;
    core->end_after_plugins("quit", [weak, code] {
      if (auto ending = weak.lock()) ending->backend().request_exit(code);
    });
  });
}

// Clearing the event listeners releases their handlers once the loop has ended.
void AppCore::shut_down() { events_->clear(); }

}  // namespace detail
}  // namespace vur_rovu::shell
