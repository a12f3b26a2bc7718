#include "vur_rovu/shell/app.hpp"

#include <cstdio>
#include <cstdlib>
#include <set>

#include "vur_rovu/shell/app_core.hpp"
#include "vur_rovu/shell/bridge.hpp"
#include "vur_rovu/shell/caller_text.hpp"
#include "vur_rovu/shell/tray.hpp"

namespace vur_rovu::shell {

constexpr std::string_view kMainWindow = "main";
constexpr std::string_view kPluginPrefix = "plugin:";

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

Result<App> Builder::build(AppConfig config, std::unique_ptr<Backend> backend) && {
  if (!backend) return fail("no backend");
  bool has_main = false;
  std::set<std::string, std::less<>> labels;
  for (const WindowConfig& window : config.windows) {
    if (!labels.insert(window.label).second) return fail("duplicate window label " + window.label);
    has_main = has_main || window.label == kMainWindow;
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

void AppHandle::exit(int code) const { core_->backend().request_exit(code); }

std::optional<WindowHandle> AppHandle::window(std::string_view label) const {
  if (!core_->backend().has_window(label)) return std::nullopt;
  return WindowHandle(core_, std::string(label));
}

Result<void> AppHandle::create_tray(TraySpec spec) const {
  return core_->backend().create_tray(std::move(spec));
}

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
namespace {

std::string not_found_text(std::string_view command) {
  std::string text = "Command ";
  text += quoted_caller_text(command);
  text += " not found";
  return text;
}

// Event names: letters, digits, "-", "/", ":", "_" (the same rule the page side enforces).
bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string json_text(const Json& value) {
  return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int j = 0; j < 4; ++j) {
      const char c = text[i + static_cast<std::size_t>(j)];
      if (c == '=' && i + 4 == text.size() && j >= 2) {
        v[j] = 0;
        ++pad;
      } else if (pad > 0 || (v[j] = value(c)) < 0) {
        return std::nullopt;
      }
    }
    const unsigned n = (static_cast<unsigned>(v[0]) << 18) | (static_cast<unsigned>(v[1]) << 12) |
                       (static_cast<unsigned>(v[2]) << 6) | static_cast<unsigned>(v[3]);
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (pad < 2) out.push_back(static_cast<std::uint8_t>((n >> 8) & 0xff));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(n & 0xff));
  }
  return out;
}

}  // namespace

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
      origin_policy_(OriginPolicy::for_app(config_.dev_url)) {}

std::string AppCore::start_url(const WindowConfig& window) const {
  if (window.label == kMainWindow && config_.dev_url && !config_.dev_url->empty()) {
    return *config_.dev_url;
  }
  if (origin_of(window.url)) return window.url;
  std::string page = window.url;
  while (!page.empty() && page.front() == '/') page.erase(page.begin());
  return app_origin() + "/" + page;
}

std::vector<std::string> AppCore::main_window_scripts() const {
  std::vector<std::string> scripts;
  scripts.push_back(bridge_script(key_.expose_for_bridge(), origin_policy_.allowed_origin()));
  for (const Plugin& plugin : plugins_) {
    scripts.insert(scripts.end(), plugin.page_scripts.begin(), plugin.page_scripts.end());
  }
  scripts.insert(scripts.end(), config_.page_scripts.begin(), config_.page_scripts.end());
  return scripts;
}

bool AppCore::may_navigate(std::string_view label, std::string_view url) const {
  if (label != kMainWindow) return true;
  return origin_policy_.allows(url);
}

bool AppCore::may_start_navigation(std::string_view label, std::string_view url) const {
  if (label != kMainWindow) return true;
  return origin_policy_.allows_navigation_to(url);
}

SchemeResponse AppCore::serve_scheme(const SchemeRequest& request) const {
  if (config_.scheme_handler) return config_.scheme_handler(request);
  return placeholder_scheme_handler(request);
}

void AppCore::handle_ipc_message(std::string message_json, const WebViewRef& webview,
                                 std::shared_ptr<ReplySink> sink) {
  if (message_json.size() > kMaxCallBytes) {
    Responder(std::string(), std::move(sink)).reject(Json(call_too_large_text()));
    return;
  }
  const bool small = message_json.size() <= kMainThreadParseBytes;
  if (small && queued_calls_.empty()) {
    admit(Json::parse(message_json, nullptr, false), webview, std::move(sink));
    return;
  }
  auto call = std::make_shared<QueuedCall>();
  call->webview = webview;
  call->sink = std::move(sink);
  queued_calls_.push_back(call);
  if (small) {
    call->message = Json::parse(message_json, nullptr, false);
    call->parsed = true;
    admit_parsed_calls();
    return;
  }
  // The text goes to the worker; the parsed message comes back to the main thread, where the
  // calls queued behind it wait their turn.
  shared_runtime().spawn([weak = weak_from_this(), call, text = std::move(message_json)] {
    Json parsed = Json::parse(text, nullptr, false);
    if (auto core = weak.lock()) {
      core->backend().post([weak, call, parsed = std::move(parsed)]() mutable {
        auto self = weak.lock();
        if (!self) return;
        call->message = std::move(parsed);
        call->parsed = true;
        self->admit_parsed_calls();
      });
    }
  });
}

void AppCore::admit_parsed_calls() {
  while (!queued_calls_.empty() && queued_calls_.front()->parsed) {
    std::shared_ptr<QueuedCall> call = std::move(queued_calls_.front());
    queued_calls_.pop_front();
    admit(std::move(call->message), call->webview, std::move(call->sink));
  }
}

void AppCore::admit(Json message, const WebViewRef& webview, std::shared_ptr<ReplySink> sink) {
  const Json* key = nullptr;
  const Json* command = nullptr;
  if (message.is_object()) {
    auto k = message.find("key");
    auto c = message.find("cmd");
    if (k != message.end() && k->is_string()) key = &*k;
    if (c != message.end() && c->is_string()) command = &*c;
  }
  // The gate: every condition is evaluated, the key in constant time, before anything runs.
  const bool key_ok = key != nullptr && key_.matches(key->get_ref<const std::string&>());
  const bool window_ok = webview.window_label == kMainWindow;
  const bool origin_ok = origin_policy_.allows(webview.url);
  if (!(key_ok && window_ok && origin_ok && command != nullptr)) {
    Responder(std::string(), std::move(sink)).reject(Json(kCallRefusedText));
    return;
  }

  Invocation invocation;
  invocation.command = command->get<std::string>();
  if (auto bytes = message.find("bytes"); bytes != message.end()) {
    auto decoded =
        bytes->is_string() ? decode_base64(bytes->get_ref<const std::string&>()) : std::nullopt;
    if (!decoded) {
      Responder(invocation.command, std::move(sink)).reject(Json(kCallRefusedText));
      return;
    }
    invocation.body = std::move(*decoded);
  } else if (auto args = message.find("args"); args != message.end()) {
    invocation.body = std::move(*args);
  } else {
    invocation.body = Json::object();
  }
  invocation.webview = webview;
  invocation.responder = Responder(invocation.command, std::move(sink));
  invocation.app = AppHandle(shared_from_this());
  route(std::move(invocation));
}

void AppCore::route(Invocation&& invocation) {
  const std::string command = invocation.command;
  if (std::string_view(command).starts_with(kPluginPrefix)) {
    // The page passed the origin gate, so it is one of the application's own (local) pages.
    auto admitted = config_.permissions.admit(command, invocation.webview.window_label, true);
    if (!admitted) {
      invocation.responder.reject(Json(PermissionSet::refusal_text(command)));
      return;
    }
    invocation.permission = std::move(admitted);
    const std::string_view rest = std::string_view(command).substr(kPluginPrefix.size());
    const auto bar = rest.find('|');
    if (bar != std::string_view::npos) {
      const std::string_view plugin = rest.substr(0, bar);
      const std::string_view name = rest.substr(bar + 1);
      if (plugin == "event") {
        if (handle_event_plugin(name, invocation)) return;
      } else {
        for (const Plugin& p : plugins_) {
          if (p.name != plugin || !p.commands) continue;
          if (p.commands(name, std::move(invocation))) return;
          break;
        }
      }
    }
    invocation.responder.reject(Json(not_found_text(command)));
    return;
  }
  if (handler_ && handler_(std::move(invocation))) return;
  // A handler that declines leaves the invocation untouched, responder included.
  invocation.responder.reject(Json(not_found_text(command)));
}

bool AppCore::handle_event_plugin(std::string_view command, Invocation& invocation) {
  const Json* args = std::get_if<Json>(&invocation.body);
  const Json* event = nullptr;
  if (args != nullptr && args->is_object()) {
    if (auto it = args->find("event"); it != args->end() && it->is_string()) event = &*it;
  }
  if (command == "listen") {
    if (event == nullptr || !valid_event_name(event->get_ref<const std::string&>())) {
      invocation.responder.reject(Json("invalid event name"));
      return true;
    }
    const ListenerId id = next_listener_++;
    {
      std::lock_guard<std::mutex> hold(listeners_mutex_);
      page_listeners_[id] = PageListener{event->get<std::string>(), invocation.webview.window_label,
                                         invocation.webview.id};
    }
    invocation.responder.resolve(Json(id));
    return true;
  }
  if (command == "unlisten") {
    if (args != nullptr && args->is_object()) {
      if (auto it = args->find("eventId"); it != args->end() && it->is_number_unsigned()) {
        std::lock_guard<std::mutex> hold(listeners_mutex_);
        page_listeners_.erase(it->get<ListenerId>());
      }
    }
    invocation.responder.resolve(Json(nullptr));
    return true;
  }
  return false;
}

Result<void> AppCore::emit(std::string_view event, Json payload) {
  if (!valid_event_name(event)) return fail("invalid event name: " + std::string(event));
  auto self = shared_from_this();
  backend_->post([self, name = std::string(event), value = std::move(payload)] {
    self->deliver_to_pages(name, value);
    std::vector<std::function<void(const Json&)>> handlers;
    {
      std::lock_guard<std::mutex> hold(self->listeners_mutex_);
      for (const auto& [id, listener] : self->native_listeners_) {
        if (listener.event == name) handlers.push_back(listener.handler);
      }
    }
    for (const auto& handler : handlers) handler(value);
  });
  return {};
}

void AppCore::deliver_to_pages(const std::string& event, const Json& payload) {
  std::set<std::string> windows;
  {
    std::lock_guard<std::mutex> hold(listeners_mutex_);
    for (const auto& [id, listener] : page_listeners_) {
      if (listener.event == event) windows.insert(listener.window_label);
    }
  }
  if (windows.empty()) return;
  std::string script = "window.";
  script += kBridgeGlobalName;
  script += "&&window.";
  script += kBridgeGlobalName;
  script += ".event.__deliver(\"";
  script += key_.expose_for_bridge();
  script += "\",";
  script += json_text(Json(event));
  script += ",";
  script += json_text(payload);
  script += ");";
  for (const std::string& label : windows) backend_->evaluate_script(label, script);
}

ListenerId AppCore::listen_native(std::string event, std::function<void(const Json&)> handler) {
  const ListenerId id = next_listener_++;
  std::lock_guard<std::mutex> hold(listeners_mutex_);
  native_listeners_[id] = NativeListener{std::move(event), std::move(handler)};
  return id;
}

void AppCore::unlisten_native(ListenerId id) {
  std::lock_guard<std::mutex> hold(listeners_mutex_);
  native_listeners_.erase(id);
}

void AppCore::on_ready() {
  auto fatal = [](const std::string& error) {
    std::fprintf(stderr, "Failed to setup app: %s\n", error.c_str());
    std::fflush(stderr);
    std::abort();
  };
  // Window "main" first, so the hook and the plug-ins always find it.
  for (const WindowConfig& window : config_.windows) {
    if (window.label != kMainWindow) continue;
    if (auto made = backend_->create_window(window); !made) fatal(made.error());
  }
  for (const WindowConfig& window : config_.windows) {
    if (window.label == kMainWindow) continue;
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

void AppCore::shut_down() {
  std::lock_guard<std::mutex> hold(listeners_mutex_);
  page_listeners_.clear();
  native_listeners_.clear();
}

}  // namespace detail
}  // namespace vur_rovu::shell
