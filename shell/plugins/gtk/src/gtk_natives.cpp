/*
 * Builds the desktop natives for the plug-ins: file and message dialogs through GTK, opening
 * addresses through GIO's default handler, and notifications through a D-Bus call on the session
 * bus. One shared `Windows` object ties the dialog provider to the web view hook. It holds the
 * main toplevel used as parent and a single dialog slot. Every dialog calls `take()` before it
 * shows and `release()` when answered, and `release()` starts the next queued script dialog. Each
 * GLib callback gets a heap-allocated `std::function` as user data, which its handler or destroy
 * notify deletes.
 */
#include "vur_rovu/shell/plugins/gtk_natives.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cctype>
#include <deque>
#include <functional>
#include <memory>
#include <utility>

#include "vur_rovu/shell/caller_text.hpp"
#include "vur_rovu/shell/window_label.hpp"

namespace vur_rovu::shell::plugins {
namespace {

// Passed to `g_dbus_connection_call`, so a daemon that does not answer within 5 seconds makes the
// call fail, and `done` gets "notification not shown".
constexpr int kNotifyTimeoutMs = 5000;
// The application's own log target: the desktop's log shows these lines by default.
constexpr const char* kLogDomain = "vur_rovu_desktop";

// The toplevel of window "main", once its web view exists; dialogs sit on top of it, one at a
// time. The page's alert() and confirm() wait for an open dialog (the page waits for them
// anyway); the dialog plug-in's calls are refused meanwhile.
struct Windows {
  // Stays null until the hook sees window "main" inside a toplevel; until then plug-in dialogs
  // open without a parent.
  GtkWindow* main = nullptr;
  // Set by `take`, cleared by `release`; `showing()` and `on_script_dialog` read it, so a queued
  // script dialog counts as busy too.
  bool dialog_open = false;
  // Only `on_script_dialog` appends here; file and message dialogs from the plug-in are never
  // queued.
  std::deque<std::function<void()>> waiting;  // script dialogs to show next

  // Marks the slot taken; `release` hands it to the next waiting dialog.
  void take() { dialog_open = true; }
  // The flag is cleared before `next` runs because `next` shows a dialog that calls `take()`
  // again. Only one waiting dialog starts per release; the rest wait for that dialog's own
  // release.
  void release() {
    dialog_open = false;
    if (waiting.empty()) return;
    auto next = std::move(waiting.front());
    waiting.pop_front();
    next();
  }
};

// A null parent is accepted by the GTK constructors used below and leaves the dialog unparented.
GtkWindow* parent_of(const std::shared_ptr<Windows>& windows) {
  return windows && windows->main != nullptr ? windows->main : nullptr;
}

// "*.png" matched regardless of letter case: "*.[pP][nN][gG]".
std::string case_blind_pattern(const std::string& extension) {
  // The extension is expected without its dot: "tar.gz" gives "*.[tT][aA][rR].[gG][zZ]", and "a?"
  // gives "*.[aA][?]" so the glob character matches only itself.
  std::string pattern = "*.";
  // Bytes are read as unsigned char so `isalpha`, `tolower` and `toupper` get values they accept
  // even for bytes above 127.
  for (unsigned char c : extension) {
    if (std::isalpha(c) != 0) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(c));
      pattern += static_cast<char>(std::toupper(c));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      pattern += '[';
      pattern += static_cast<char>(c);
      pattern += ']';
    } else {
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

// `kInfo` and any value the switch does not list end at the info type after it.
GtkMessageType message_type_of(MessageKind kind) {
  switch (kind) {
    case MessageKind::kWarning:
      return GTK_MESSAGE_WARNING;
    case MessageKind::kError:
      return GTK_MESSAGE_ERROR;
    case MessageKind::kInfo:
      break;
  }
  return GTK_MESSAGE_INFO;
}

// A modal message dialog; `done` gets true when the user accepted.
void show_message(GtkWindow* parent, const MessageDialogOptions& options,
                  std::function<void(bool)> done) {
  // A dialog with cancel is always a question, whatever `kind` says. No buttons are made here so
  // both labels can be set below, and "%s" keeps a percent sign in the message from being read as
  // a format.
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      options.with_cancel ? GTK_MESSAGE_QUESTION : message_type_of(options.kind), GTK_BUTTONS_NONE,
      "%s", options.message.c_str());
  if (!options.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
  if (options.with_cancel) {
    gtk_dialog_add_button(GTK_DIALOG(dialog),
                          options.cancel_label.empty() ? "_Cancel" : options.cancel_label.c_str(),
                          GTK_RESPONSE_CANCEL);
  }
  gtk_dialog_add_button(GTK_DIALOG(dialog),
                        options.ok_label.empty() ? "_OK" : options.ok_label.c_str(),
                        GTK_RESPONSE_OK);
  // Enter accepts.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  // Owned by the signal connection: the response handler answers once, and the destroy notify
  // frees it.
  auto* callback = new std::function<void(bool)>(std::move(done));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
        auto* fn = static_cast<std::function<void(bool)>*>(data);
        // Moved out before `gtk_widget_destroy`, because destroying the dialog drops the
        // connection and runs the destroy notify, which deletes `fn`. Nulling it keeps that notify
        // from answering a second time.
        auto answer = std::move(*fn);
        *fn = nullptr;
        gtk_widget_destroy(GTK_WIDGET(self));
        // Any response but OK counts as declined: Cancel, Escape or closing the window.
        if (answer) answer(response == GTK_RESPONSE_OK);
      }),
      callback,
      +[](gpointer data, GClosure*) {
        // A dialog destroyed without an answer (its parent went away) counts as declined.
        auto* fn = static_cast<std::function<void(bool)>*>(data);
        if (*fn) (*fn)(false);
        delete fn;
      },
      static_cast<GConnectFlags>(0));
  gtk_widget_show_all(dialog);
}

class GtkDialogs final : public DialogProvider {
 public:
  explicit GtkDialogs(std::shared_ptr<Windows> windows) : windows_(std::move(windows)) {}

  void open(OpenDialogOptions options,
            std::function<void(std::vector<std::string>)> done) override {
    // A folder chooser returns the folder itself as the picked name.
    const GtkFileChooserAction action =
        options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(options.title.empty() ? nullptr : options.title.c_str(),
                                    parent_of(windows_), action, "_Open", "_Cancel");
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(files, options.multiple ? TRUE : FALSE);
    // Only local files can be picked, so each name returned is a filesystem path.
    gtk_file_chooser_set_local_only(files, TRUE);
    for (const FileFilter& entry : options.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, entry.name.c_str());
      for (const std::string& extension : entry.extensions) {
        gtk_file_filter_add_pattern(filter, case_blind_pattern(extension).c_str());
      }
      gtk_file_chooser_add_filter(files, filter);  // takes the floating reference
    }
    // An empty default path is ignored, and the chooser starts where GTK chooses.
    if (options.default_path && !options.default_path->empty()) {
      gtk_file_chooser_set_current_folder(files, options.default_path->c_str());
    }
    // The wrapper releases the slot before calling `done`, so `done` may open the next dialog at
    // once.
    windows_->take();
    auto* callback = new std::function<void(std::vector<std::string>)>(
        [windows = windows_, done = std::move(done)](std::vector<std::string> picked) {
          windows->release();
          done(std::move(picked));
        });
    // Connected without a destroy notify: the handler itself frees `fn` and drops the chooser's
    // only reference after the one response.
    g_signal_connect(chooser, "response",
                     G_CALLBACK(+[](GtkNativeDialog* self, gint response, gpointer data) {
                       auto* fn = static_cast<std::function<void(std::vector<std::string>)>*>(data);
                       std::vector<std::string> picked;
                       // Cancel or closing gives an empty vector.
                       if (response == GTK_RESPONSE_ACCEPT) {
                         // The list and its strings are newly allocated; they are copied into
                         // `picked` and then freed with `g_free`.
                         GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(self));
                         for (GSList* it = names; it != nullptr; it = it->next) {
                           picked.emplace_back(static_cast<char*>(it->data));
                         }
                         g_slist_free_full(names, g_free);
                       }
                       (*fn)(std::move(picked));
                       delete fn;
                       g_object_unref(self);
                     }),
                     callback);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  }

  void message(MessageDialogOptions options, std::function<void(bool)> done) override {
    windows_->take();
    show_message(parent_of(windows_), options,
                 [windows = windows_, done = std::move(done)](bool accepted) {
                   windows->release();
                   done(accepted);
                 });
  }

  // True while a plug-in dialog or a script dialog is open.
  bool showing() const override { return windows_->dialog_open; }

 private:
  std::shared_ptr<Windows> windows_;
};

class GioLauncher final : public UriLauncher {
 public:
  Result<void> launch(const std::string& uri) override {
    // The C string handed on must be the whole text that was checked.
    if (uri.find('\0') != std::string::npos) return fail("cannot open: the address holds a NUL");
    GError* error = nullptr;
    // No launch context is given; GIO picks the handler from the address's scheme.
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error) == FALSE) {
      // GIO's reason may repeat the address: both are cut.
      std::string text = "cannot open " + quoted_caller_text(uri);
      if (error != nullptr) {
        text += ": ";
        text += caller_text_prefix(error->message);
        g_error_free(error);
      }
      // The user sees a notice in the page; the log keeps the reason.
      g_log_structured(kLogDomain, G_LOG_LEVEL_WARNING, "MESSAGE", "%s", text.c_str());
      return fail(std::move(text));
    }
    return {};
  }
};

// org.freedesktop.Notifications.Notify on the session bus.
class BusNotifier final : public Notifier {
 public:
  explicit BusNotifier(std::string app_name) : app_name_(std::move(app_name)) {}

  void notify(DesktopNotification note, std::function<void(Result<void>)> done) override {
    GError* error = nullptr;
    // The reference taken here is dropped at the end of `notify`; the reply handler gets the
    // connection as its `source`.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
      std::string text = "no session bus for notifications";
      if (error != nullptr) {
        text += ": ";
        text += error->message;
        g_error_free(error);
      }
      done(fail(std::move(text)));
      return;
    }
    // Both builders stay empty: no actions and no hints. `g_variant_new` ends them through the "&"
    // arguments.
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // The page's icon address is not handed on: the daemon would load whatever it names.
    GVariant* parameters =
        g_variant_new("(susssasa{sv}i)", app_name_.c_str(), 0U, "", note.title.c_str(),
                      note.body.c_str(), &actions, &hints, -1);
    // Freed by the reply handler, which runs once whether the call succeeded or failed. The
    // notification id in the "(u)" reply is dropped.
    auto* callback = new std::function<void(Result<void>)>(std::move(done));
    g_dbus_connection_call(
        bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify", parameters, G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, kNotifyTimeoutMs, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          auto* fn = static_cast<std::function<void(Result<void>)>*>(data);
          GError* call_error = nullptr;
          GVariant* reply =
              g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &call_error);
          if (reply != nullptr) {
            g_variant_unref(reply);
            (*fn)({});
          } else {
            std::string text = "notification not shown";
            if (call_error != nullptr) {
              text += ": ";
              text += caller_text_prefix(call_error->message);
              g_error_free(call_error);
            }
            (*fn)(fail(std::move(text)));
          }
          delete fn;
        },
        callback);
    g_object_unref(bus);
  }

 private:
  std::string app_name_;
};

// alert() and confirm() as native dialogs on top of the window. The page waits for the
// answer as it would for WebKit's own dialog; prompts and leave-page questions stay WebKit's.
void show_script_dialog(Windows* windows, WebKitWebView* view, WebKitScriptDialog* dialog);

// Returning FALSE for prompts and leave-page questions lets WebKit show its own dialog; TRUE
// claims the alert or confirm. The dialog is reffed so it outlives this handler. When the slot is
// busy the view is reffed too, so the queued closure can still find its toplevel, and it is
// unreffed after showing.
gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer data) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  auto* windows = static_cast<Windows*>(data);
  webkit_script_dialog_ref(dialog);
  if (windows->dialog_open) {
    g_object_ref(view);
    windows->waiting.emplace_back([windows, view, dialog] {
      show_script_dialog(windows, view, dialog);
      g_object_unref(view);
    });
  } else {
    show_script_dialog(windows, view, dialog);
  }
  return TRUE;
}

// Shows a script dialog whose reference the caller took; the dialog's answer releases it.
void show_script_dialog(Windows* windows, WebKitWebView* view, WebKitScriptDialog* dialog) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  MessageDialogOptions options;
  options.message = webkit_script_dialog_get_message(dialog);
  options.with_cancel = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
  // The parent is the view's own toplevel, not `Windows::main`, so a script dialog sits on the
  // window whose page asked. The window's title becomes the dialog's title.
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWindow* parent = gtk_widget_is_toplevel(top) != FALSE ? GTK_WINDOW(top) : nullptr;
  if (parent != nullptr)
    options.title = gtk_window_get_title(parent) ? gtk_window_get_title(parent) : "";
  windows->take();
  // `confirm` is captured by value because `options` ends with this call. The answer is set before
  // `close`, which returns it to the page; the reference is dropped after. `release` comes last,
  // and it may show the next queued dialog.
  show_message(parent, options, [windows, dialog, confirm = options.with_cancel](bool accepted) {
    if (confirm) webkit_script_dialog_confirm_set_confirmed(dialog, accepted ? TRUE : FALSE);
    webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
    windows->release();
  });
}

}  // namespace

// The provider and the hook each hold the shared `Windows`. Signal handlers get only
// `windows.get()`, which stays valid while either of them lives.
GtkNatives make_gtk_natives(std::string app_name) {
  auto windows = std::make_shared<Windows>();
  GtkNatives out;
  out.natives.dialogs = std::make_shared<GtkDialogs>(windows);
  out.natives.launcher = std::make_shared<GioLauncher>();
  out.natives.notifier = std::make_shared<BusNotifier>(std::move(app_name));
  // Each view gets the script-dialog handler, but only the view labelled as the main window sets
  // the dialogs' parent.
  out.web_view_hook = [windows](std::string_view label, WebKitWebView* view) {
    g_signal_connect(view, "script-dialog", G_CALLBACK(&on_script_dialog), windows.get());
    if (label == kMainWindowLabel) {
      GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
      // The view is put into its window right after the hook; look the parent up lazily.
      windows->main = gtk_widget_is_toplevel(top) != FALSE ? GTK_WINDOW(top) : nullptr;
      // Keeps `main` current when the view is moved, and sets it back to null if the view leaves
      // every toplevel.
      g_signal_connect(
          view, "hierarchy-changed", G_CALLBACK(+[](GtkWidget* self, GtkWidget*, gpointer data) {
            auto* w = static_cast<Windows*>(data);
            GtkWidget* toplevel = gtk_widget_get_toplevel(self);
            w->main = gtk_widget_is_toplevel(toplevel) != FALSE ? GTK_WINDOW(toplevel) : nullptr;
          }),
          windows.get());
    }
  };
  return out;
}

}  // namespace vur_rovu::shell::plugins
