#include "vur_rovu/shell/gtk/backend.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "signals.hpp"
#include "single_instance.hpp"
#include "tray.hpp"
#include "vur_rovu/shell/app_core.hpp"
#include "vur_rovu/shell/bridge.hpp"
#include "vur_rovu/shell/tray.hpp"
#include "vur_rovu/shell/window_label.hpp"
#include "window_actions.hpp"

namespace vur_rovu::shell::gtk {
namespace {

// Runs a posted task on the GLib main context; the task is freed whether or not it ran.
gboolean run_posted(gpointer data) {
  auto* task = static_cast<UniqueFunction*>(data);
  (*task)();
  return G_SOURCE_REMOVE;
}
void free_posted(gpointer data) { delete static_cast<UniqueFunction*>(data); }

void post_to_main(UniqueFunction task, int priority = G_PRIORITY_DEFAULT) {
  g_idle_add_full(priority, run_posted, new UniqueFunction(std::move(task)), free_posted);
}

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()) != FALSE; }

// Answers on their way back to the pages, in the order they were given: a worker's answer is
// queued and the main loop woken once for all that are queued by then; an answer given on the
// main thread with none queued before it goes back at once.
class AnswerQueue {
 public:
  static void give(UniqueFunction reply) {
    AnswerQueue& queue = instance();
    std::unique_lock<std::mutex> hold(queue.mutex_);
    if (queue.queued_.empty() && on_main_thread()) {
      hold.unlock();
      reply();
      return;
    }
    queue.queued_.push_back(std::move(reply));
    if (queue.wake_pending_) return;
    queue.wake_pending_ = true;
    hold.unlock();
    // A waiting page goes before the loop's other work.
    g_idle_add_full(G_PRIORITY_HIGH, &AnswerQueue::drain, nullptr, nullptr);
  }

 private:
  static AnswerQueue& instance() {
    static AnswerQueue* queue = new AnswerQueue();  // never destroyed: workers may still answer
    return *queue;
  }

  static gboolean drain(gpointer /*data*/) {
    AnswerQueue& queue = instance();
    std::deque<UniqueFunction> batch;
    {
      std::lock_guard<std::mutex> hold(queue.mutex_);
      batch.swap(queue.queued_);
      queue.wake_pending_ = false;
    }
    for (UniqueFunction& reply : batch) reply();
    return G_SOURCE_REMOVE;
  }

  std::mutex mutex_;
  std::deque<UniqueFunction> queued_;
  bool wake_pending_ = false;
};

// The reply of one script message, returned to the page on the main thread as the JSON text
// of {"ok": ..., "value" | "error": ...}.
class ScriptReplySink final : public ReplySink,
                              public std::enable_shared_from_this<ScriptReplySink> {
 public:
  ScriptReplySink(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~ScriptReplySink() override {
    auto* reply = reply_;
    auto* context = context_;
    auto release = [reply, context] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    };
    // The last reference may go on a worker thread; the objects are released on the main one.
    if (on_main_thread()) {
      release();
    } else {
      post_to_main(std::move(release));
    }
  }
  ScriptReplySink(const ScriptReplySink&) = delete;
  ScriptReplySink& operator=(const ScriptReplySink&) = delete;

  void deliver(bool ok, Json value) override {
    Json envelope = Json::object();
    envelope["ok"] = ok;
    envelope[ok ? "value" : "error"] = std::move(value);
    std::string text = envelope.dump(-1, ' ', false, Json::error_handler_t::replace);
    // No reference counting off the main thread: the queued reply keeps this sink alive.
    AnswerQueue::give([self = shared_from_this(), text = std::move(text)] {
      JSCValue* result = jsc_value_new_string(self->context_, text.c_str());
      webkit_script_message_reply_return_value(self->reply_, result);
      g_object_unref(result);
    });
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

class GtkBackend;

struct WindowEntry {
  GtkBackend* backend = nullptr;
  std::string label;
  std::uint64_t id = 0;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::string start_url;
};

class GtkBackend final : public Backend {
 public:
  GtkBackend() = default;
  explicit GtkBackend(std::vector<WebViewHook> hooks) : hooks_(std::move(hooks)) {}
  ~GtkBackend() override = default;
  GtkBackend(const GtkBackend&) = delete;
  GtkBackend& operator=(const GtkBackend&) = delete;

  Result<void> init(std::shared_ptr<detail::AppCore> core) override {
    core_ = core.get();
    // Pages are painted on the CPU unless the environment already chooses: for pages of text
    // and lists, GPU painting holds some 80 MiB more in the web process (its textures and
    // Skia's GPU caches, in main memory on a software GL). Set before any thread can read the
    // environment; the web processes inherit it.
    g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
    if (gtk_init_check(nullptr, nullptr) == FALSE) {
      return fail("cannot open a display (set DISPLAY, or run under Xvfb)");
    }
    if (core_->config().single_instance) {
      instance_ = SingleInstance::claim(core_->config().identifier,
                                        [this](const std::string& token) { present_main(token); });
      if (handed_over()) return {};
    }
    context_ = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context_, std::string(kAppScheme).c_str(),
                                           &GtkBackend::on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security,
                                                          std::string(kAppScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                                std::string(kAppScheme).c_str());
    if (core_->config().automation) {
      // Must happen before any web view exists.
      webkit_web_context_set_automation_allowed(context_, TRUE);
      g_signal_connect(context_, "automation-started", G_CALLBACK(&GtkBackend::on_automation),
                       this);
    }
    return {};
  }

  bool handed_over() const override {
    return instance_ && instance_->role() == SingleInstance::Role::kHandedOver;
  }

  int run(UniqueFunction on_ready) override {
    const StopSignals stop_signals([this] { core_->request_end(0); });
    post_to_main(std::move(on_ready));
    if (!exit_code_.has_value()) gtk_main();
    return exit_code_.value_or(0);
  }

  void post(UniqueFunction task) override { post_to_main(std::move(task)); }

  void request_exit(int code) override {
    post_to_main([this, code] {
      if (exit_code_.has_value()) return;
      exit_code_ = code;
      if (gtk_main_level() > 0) gtk_main_quit();
    });
  }

  Result<void> create_window(const WindowConfig& config) override {
    if (windows_.count(config.label) != 0) return fail("window " + config.label + " exists");
    auto entry = std::make_unique<WindowEntry>();
    entry->backend = this;
    entry->label = config.label;
    entry->id = next_id_++;

    const bool is_main = config.label == kMainWindowLabel;
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    if (is_main) {
      const std::string handler(kIpcHandlerName);
      webkit_user_content_manager_register_script_message_handler_with_reply(
          content, handler.c_str(), nullptr);
      const std::string signal = "script-message-with-reply-received::" + handler;
      g_signal_connect(content, signal.c_str(), G_CALLBACK(&GtkBackend::on_script_message),
                       entry.get());
      for (const std::string& source : core_->main_window_scripts()) {
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
      }
    }
    const gboolean automated = core_->config().automation && is_main ? TRUE : FALSE;
    entry->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                               "user-content-manager", content,
                                               "is-controlled-by-automation", automated, nullptr));
    g_object_unref(content);
    g_signal_connect(entry->view, "decide-policy", G_CALLBACK(&GtkBackend::on_decide_policy),
                     entry.get());
    g_signal_connect(entry->view, "load-changed", G_CALLBACK(&GtkBackend::on_load_changed),
                     entry.get());
    g_signal_connect(entry->view, "load-failed", G_CALLBACK(&GtkBackend::on_load_failed),
                     entry.get());
    g_signal_connect(entry->view, "create", G_CALLBACK(&GtkBackend::on_create), entry.get());
    g_signal_connect(entry->view, "web-process-terminated",
                     G_CALLBACK(&GtkBackend::on_web_process_terminated), entry.get());
    if (is_main) {
      g_signal_connect(entry->view, "permission-request",
                       G_CALLBACK(&GtkBackend::on_permission_request), entry.get());
      WebKitSettings* settings = webkit_web_view_get_settings(entry->view);
      webkit_settings_set_enable_media_stream(settings, TRUE);
      // Tests under automation record voice notes on machines without a sound device: WebKit's
      // stand-in microphone, never offered otherwise.
      if (core_->config().automation)
        webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
    }
    for (const WebViewHook& hook : hooks_) hook(entry->label, entry->view);

    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    entry->window = GTK_WIDGET(window);
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_default_size(window, config.inner_size.width, config.inner_size.height);
    if (config.min_size) {
      gtk_widget_set_size_request(GTK_WIDGET(entry->view), config.min_size->width,
                                  config.min_size->height);
    }
    if (config.max_size) {
      GdkGeometry geometry{};
      geometry.max_width = config.max_size->width;
      geometry.max_height = config.max_size->height;
      gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MAX_SIZE);
    }
    if (config.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(window, config.resizable ? TRUE : FALSE);
    gtk_window_set_deletable(window, config.closable ? TRUE : FALSE);
    gtk_window_set_decorated(window, config.decorations ? TRUE : FALSE);
    gtk_window_set_accept_focus(window, TRUE);
    gtk_window_set_focus_on_map(window, config.focused ? TRUE : FALSE);
    if (config.maximized) gtk_window_maximize(window);
    if (config.fullscreen) gtk_window_fullscreen(window);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(entry->view));
    // Whether the view shows one of the application's pages. Called only while the view emits,
    // so the view is alive; the backend outlives it.
    const auto shows_own_page = [this, view = entry->view, label = config.label] {
      const char* uri = webkit_web_view_get_uri(view);
      return core_->may_navigate(label, uri != nullptr ? uri : "");
    };
    if (config.background_color) {
      // Window "main" opens in the colour its page last declared (the user's theme), when it
      // declared one; otherwise in the configured one.
      std::string color = *config.background_color;
      if (is_main) {
        const std::string file = data_file("first-frame-color");
        if (std::string remembered = remembered_first_frame_color(file); !remembered.empty()) {
          color = std::move(remembered);
        }
        remember_theme_color(entry->view, file, shows_own_page);
      }
      paint_before_first_frame(window, entry->view, color);
    }
    g_signal_connect(window, "destroy", G_CALLBACK(&GtkBackend::on_window_destroyed), entry.get());
    connect_window_keys(window, [this] { core_->request_end(0); });
    if (is_main) {
      g_signal_connect(window, "delete-event", G_CALLBACK(&GtkBackend::on_main_window_delete),
                       entry.get());
    }

    if (const auto& icon = core_->config().default_window_icon;
        icon && icon->width > 0 && icon->height > 0 &&
        icon->rgba.size() ==
            static_cast<std::size_t>(icon->width) * static_cast<std::size_t>(icon->height) * 4u) {
      GBytes* bytes = g_bytes_new(icon->rgba.data(), icon->rgba.size());
      GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon->width,
                                                    icon->height, icon->width * 4);
      gtk_window_set_icon(window, pixbuf);
      g_object_unref(pixbuf);
      g_bytes_unref(bytes);
    }

    entry->start_url = core_->start_url(config);
    std::string first_url = entry->start_url;
    if (is_main && !config.direct_start_pages.empty()) {
      if (std::string page = remember_start_page(entry->view, data_file("start-page"),
                                                 config.direct_start_pages, shows_own_page);
          !page.empty()) {
        WindowConfig direct = config;
        direct.url = std::move(page);
        first_url = core_->start_url(direct);
      }
    }
    webkit_web_view_load_uri(entry->view, first_url.c_str());
    gtk_widget_show(GTK_WIDGET(entry->view));
    if (config.visible) gtk_widget_show(GTK_WIDGET(window));
    windows_[config.label] = std::move(entry);
    return {};
  }

  bool has_window(std::string_view label) const override {
    return windows_.find(label) != windows_.end();
  }

  void evaluate_script(std::string_view label, std::string script) override {
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    webkit_web_view_evaluate_javascript(it->second->view, script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  Result<void> window_op(std::string_view label, WindowOp op) override {
    auto it = windows_.find(label);
    if (it == windows_.end()) return fail("no window " + std::string(label));
    GtkWindow* window = GTK_WINDOW(it->second->window);
    switch (op) {
      case WindowOp::kUnminimize:
        gtk_window_deiconify(window);
        break;
      case WindowOp::kShow:
        gtk_widget_show(GTK_WIDGET(window));
        break;
      case WindowOp::kFocus:
        gtk_window_present(window);
        break;
    }
    return {};
  }

  Result<void> set_window_title(std::string_view label, const std::string& title) override {
    auto it = windows_.find(label);
    if (it == windows_.end()) return fail("no window " + std::string(label));
    gtk_window_set_title(GTK_WINDOW(it->second->window), title.c_str());
    return {};
  }

  Result<void> create_tray(TraySpec spec) override {
    return create_indicator_tray(std::move(spec), core_->weak_from_this());
  }

 private:
  // Where window "main" keeps what it remembers of its page for the next start (its theme
  // colour, its start page): the user's data folder of the application, beside the web view's
  // own storage.
  std::string data_file(const char* name) const {
    gchar* path =
        g_build_filename(g_get_user_data_dir(), core_->config().identifier.c_str(), name, nullptr);
    std::string out(path);
    g_free(path);
    return out;
  }

  // Another start of the application asked for the window.
  void present_main(const std::string& activation_token) {
    auto it = windows_.find(kMainWindowLabel);
    if (it != windows_.end()) present_window(GTK_WINDOW(it->second->window), activation_token);
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    SchemeRequest in;
    in.uri = webkit_uri_scheme_request_get_uri(request);
    in.path = webkit_uri_scheme_request_get_path(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    in.method = method != nullptr ? method : "GET";
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
      soup_message_headers_foreach(
          headers,
          [](const char* name, const char* value, gpointer list) {
            static_cast<HeaderList*>(list)->emplace_back(name, value);
          },
          &in.headers);
    }
    SchemeResponse out = self->core_->serve_scheme(in);
    GBytes* body = g_bytes_new(out.body.data(), out.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(out.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(out.status), nullptr);
    if (!out.content_type.empty()) {
      webkit_uri_scheme_response_set_content_type(response, out.content_type.c_str());
    }
    if (!out.headers.empty()) {
      // Headers given this way replace the response's own, content type included.
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      for (const auto& [name, value] : out.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
      }
      if (!out.content_type.empty() &&
          soup_message_headers_get_one(headers, "Content-Type") == nullptr) {
        soup_message_headers_replace(headers, "Content-Type", out.content_type.c_str());
      }
      webkit_uri_scheme_response_set_http_headers(response, headers);
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(body);
  }

  static gboolean on_script_message(WebKitUserContentManager* /*manager*/, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer data) {
    auto* entry = static_cast<WindowEntry*>(data);
    auto sink = std::make_shared<ScriptReplySink>(reply, jsc_value_get_context(value));
    WebViewRef ref;
    ref.window_label = entry->label;
    ref.id = entry->id;
    const char* uri = webkit_web_view_get_uri(entry->view);
    ref.url = uri != nullptr ? uri : "";
    std::string text;
    if (jsc_value_is_string(value) != FALSE) {
      char* raw = jsc_value_to_string(value);
      text = raw;
      g_free(raw);
    }
    entry->backend->core_->handle_ipc_message(std::move(text), ref, std::move(sink));
    return TRUE;
  }

  // The address a navigation or new-window decision is about ("" when it has none).
  static std::string action_uri(WebKitPolicyDecision* decision) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request =
        action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    return uri != nullptr ? uri : "";
  }

  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    auto* entry = static_cast<WindowEntry*>(data);
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
        // No page opens windows of its own (a target "_blank" link or form arrives here).
        announce_new_window(*entry, view, action_uri(decision));
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        // Decided before the request exists: a refused form post or link never reaches the
        // server it names (a page could otherwise reach loopback and LAN services this way).
        const std::string uri = action_uri(decision);
        if (!entry->backend->core_->may_start_navigation(entry->label, uri)) {
          webkit_policy_decision_ignore(decision);
          return TRUE;
        }
        return FALSE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        if (webkit_response_policy_decision_is_main_frame_main_resource(response) == FALSE) {
          return FALSE;
        }
        WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
        const char* uri = webkit_uri_request_get_uri(request);
        if (!entry->backend->core_->may_navigate(entry->label, uri != nullptr ? uri : "")) {
          webkit_policy_decision_ignore(decision);
          return TRUE;
        }
        return FALSE;
      }
      default:
        return FALSE;
    }
  }

  // Window "main" never shows a document from another origin. Navigations are refused in
  // decide-policy before they start; a main-frame load that still starts (or is redirected)
  // elsewhere is stopped before anything arrives, and the response check refuses what gets past
  // that. Documents that WebKit makes without a load
  // (about:blank, about:srcdoc) are only seen once committed: the window then goes back to its
  // start page. None of them gets the bridge, whose script checks the origin first.
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* entry = static_cast<WindowEntry*>(data);
    if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_REDIRECTED &&
        event != WEBKIT_LOAD_COMMITTED) {
      return;
    }
    const char* uri = webkit_web_view_get_uri(view);
    if (entry->backend->core_->may_navigate(entry->label, uri != nullptr ? uri : "")) return;
    if (event == WEBKIT_LOAD_COMMITTED) {
      webkit_web_view_load_uri(view, entry->start_url.c_str());
    } else {
      webkit_web_view_stop_loading(view);
    }
  }

  // A refused load leaves the current page as it is, without an error page in its place.
  static gboolean on_load_failed(WebKitWebView* /*view*/, WebKitLoadEvent /*event*/,
                                 const char* uri, GError* /*error*/, gpointer data) {
    auto* entry = static_cast<WindowEntry*>(data);
    return entry->backend->core_->may_navigate(entry->label, uri != nullptr ? uri : "") ? FALSE
                                                                                        : TRUE;
  }

  // window.open arrives here rather than in decide-policy: announced the same way, and no
  // window is made.
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
    WebKitURIRequest* request =
        action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    announce_new_window(*static_cast<WindowEntry*>(data), view, uri != nullptr ? uri : "");
    return nullptr;
  }

  // What one of the application's own pages asks to open in a new window goes to the shell
  // plug-in, which opens what its rules allow outside.
  static void announce_new_window(const WindowEntry& entry, WebKitWebView* view, std::string url) {
    const char* current = webkit_web_view_get_uri(view);
    if (!entry.backend->core_->may_navigate(entry.label, current != nullptr ? current : "")) {
      return;
    }
    Json payload = Json::object();
    payload["window"] = entry.label;
    payload["url"] = std::move(url);
    (void)entry.backend->core_->emit(kNewWindowEvent, std::move(payload));
  }

  // Window "main" records voice notes: the microphone is granted to its own pages, and nothing
  // else is (no camera, no screen, no other origin). Other permission requests keep WebKit's
  // default, which refuses them.
  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                        gpointer data) {
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) == FALSE) return FALSE;
    auto* entry = static_cast<WindowEntry*>(data);
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    const char* uri = webkit_web_view_get_uri(view);
    const bool own_page =
        entry->backend->core_->may_navigate(entry->label, uri != nullptr ? uri : "");
    const bool microphone_only = webkit_user_media_permission_is_for_audio_device(media) != FALSE &&
                                 webkit_user_media_permission_is_for_video_device(media) == FALSE &&
                                 webkit_user_media_permission_is_for_display_device(media) == FALSE;
    if (own_page && microphone_only) {
      webkit_permission_request_allow(request);
    } else {
      webkit_permission_request_deny(request);
    }
    return TRUE;
  }

  // The page cannot say it has gone: its script is not running any more.
  static void page_gone(const WindowEntry& entry, std::string_view reason) {
    Json payload = Json::object();
    payload["window"] = entry.label;
    payload["reason"] = reason;
    (void)entry.backend->core_->emit(kPageGoneEvent, std::move(payload));
  }

  static void on_web_process_terminated(WebKitWebView* /*view*/,
                                        WebKitWebProcessTerminationReason reason, gpointer data) {
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory"
                                                                           : "terminated";
    page_gone(*static_cast<WindowEntry*>(data), why);
  }

  // Window "main" closes once the plug-ins have let its page finish what it must (a call
  // ended at the service), at most kEndingGrace later.
  static gboolean on_main_window_delete(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer data) {
    auto* entry = static_cast<WindowEntry*>(data);
    GtkBackend* self = entry->backend;
    self->core_->end_after_plugins("closed", [self, label = entry->label] {
      auto it = self->windows_.find(label);
      if (it != self->windows_.end()) gtk_widget_destroy(it->second->window);
    });
    return TRUE;
  }

  static void on_window_destroyed(GtkWidget* /*widget*/, gpointer data) {
    auto* entry = static_cast<WindowEntry*>(data);
    GtkBackend* self = entry->backend;
    page_gone(*entry, "closed");
    // Erasing frees `entry`; take what is needed first.
    const std::string label = entry->label;
    self->windows_.erase(label);
    // The framework's default: closing the last window ends the application.
    if (self->windows_.empty()) self->request_exit(0);
  }

  static void on_automation(WebKitWebContext* /*context*/, WebKitAutomationSession* session,
                            gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    const auto& config = self->core_->config();
    webkit_application_info_set_name(info, config.product_name.c_str());
    unsigned major = 0, minor = 0, micro = 0;
    if (std::sscanf(config.version.c_str(), "%u.%u.%u", &major, &minor, &micro) >= 1) {
      webkit_application_info_set_version(info, static_cast<guint64>(major),
                                          static_cast<guint64>(minor), static_cast<guint64>(micro));
    }
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkBackend::on_create_web_view), self);
  }

  static WebKitWebView* on_create_web_view(WebKitAutomationSession* /*session*/, gpointer data) {
    auto* self = static_cast<GtkBackend*>(data);
    auto it = self->windows_.find(kMainWindowLabel);
    return it == self->windows_.end() ? nullptr : it->second->view;
  }

  detail::AppCore* core_ = nullptr;  // owns this backend
  WebKitWebContext* context_ = nullptr;
  std::map<std::string, std::unique_ptr<WindowEntry>, std::less<>> windows_;
  std::uint64_t next_id_ = 1;
  std::optional<int> exit_code_;
  std::vector<WebViewHook> hooks_;
  std::unique_ptr<SingleInstance> instance_;
};

}  // namespace

std::unique_ptr<Backend> make_backend() { return std::make_unique<GtkBackend>(); }

std::unique_ptr<Backend> make_backend(std::vector<WebViewHook> hooks) {
  return std::make_unique<GtkBackend>(std::move(hooks));
}

}  // namespace vur_rovu::shell::gtk
