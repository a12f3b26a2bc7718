/*
 * Gathers GTK window behaviour: raising a window with a fresh X server time, painting it before
 * the page draws, and catching Ctrl+Q and Ctrl+W. Two files carry state to the next start, the
 * page's theme colour and the start page; each is rewritten only when its value differs from what
 * is known to be held. Every handler owns a heap record freed by its closure's destroy notifier.
 */
#include "window_actions.hpp"

#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace vur_rovu::shell::gtk {
namespace {

// A fresh X server time lets the window manager give the focus to a window raised on another
// process's request; without one, focus-stealing prevention may only flash the task bar.
guint32 present_time(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  // An unrealized window has no GdkWindow, and a non-X11 one has no server time; both use
  // GDK_CURRENT_TIME.
  if (gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window)) {
    return gdk_x11_get_server_time(gdk_window);
  }
#else
  (void)window;
#endif
  return GDK_CURRENT_TIME;
}

struct KeyBinding {
  std::function<void()> quit;
};

// The key's letter in the first keyboard layout, lower case; the key's own value otherwise.
guint latin_keyval(const GdkEventKey* event) {
  // Lowering covers Caps Lock, which the default modifier mask ignores, so "Q" still matches.
  guint keyval = gdk_keyval_to_lower(event->keyval);
  if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return keyval;
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
  guint translated = 0;
  // Group 0 gives the keyval of this hardware key in the first layout, so Ctrl+Q works by position
  // under an Arabic layout.
  if (gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode,
                                          static_cast<GdkModifierType>(event->state), 0,
                                          &translated, nullptr, nullptr, nullptr) != FALSE) {
    return gdk_keyval_to_lower(translated);
  }
  return keyval;
}

// Runs before the page sees the key, so no page can keep the window from closing.
gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  // Only Control may remain after masking, so Ctrl+Shift+Q or Ctrl+Alt+W reach the page instead.
  const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  if (modifiers != GDK_CONTROL_MASK) return FALSE;
  switch (latin_keyval(event)) {
    case GDK_KEY_q: {
      const auto* binding = static_cast<const KeyBinding*>(data);
      if (binding->quit) binding->quit();
      return TRUE;
    }
    case GDK_KEY_w:
      // Closing goes through delete-event like the close button, so its handlers still run.
      gtk_window_close(GTK_WINDOW(widget));
      return TRUE;
    default:
      return FALSE;
  }
}

// Destroy notifier: the KeyBinding lives as long as the key-press connection.
void free_binding(gpointer data, GClosure* /*closure*/) { delete static_cast<KeyBinding*>(data); }

}  // namespace

void present_window(GtkWindow* window, const std::string& activation_token) {
  gtk_window_deiconify(window);
  gtk_widget_show(GTK_WIDGET(window));
  if (!activation_token.empty()) gtk_window_set_startup_id(window, activation_token.c_str());
  gtk_window_present_with_time(window, present_time(window));
}

void paint_before_first_frame(GtkWindow* window, WebKitWebView* view, const std::string& color) {
  GdkRGBA rgba{};
  if (gdk_rgba_parse(&rgba, color.c_str()) == FALSE) return;
  webkit_web_view_set_background_color(view, &rgba);
  GtkCssProvider* css = gtk_css_provider_new();
  gchar* text = gdk_rgba_to_string(&rgba);
  // Only a colour gdk_rgba_parse accepted reaches the CSS, written back in GDK's own rgb() form.
  const std::string rule = std::string("window { background-color: ") + text + "; }";
  g_free(text);
  if (gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr) != FALSE) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                   GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  g_object_unref(css);
}

namespace {

// Written to a new file and renamed over the old one: a crash leaves one or the other.
bool write_remembered(const std::string& file, const std::string& text) {
  gchar* folder = g_path_get_dirname(file.c_str());
  const bool ready = g_mkdir_with_parents(folder, 0700) == 0;
  g_free(folder);
  // The 0700 folder must exist before g_file_set_contents; an existing one counts as ready.
  return ready && g_file_set_contents(file.c_str(), text.c_str(), -1, nullptr) != FALSE;
}

// The file's contents; none when it cannot be read (there is none, say).
std::optional<std::string> read_remembered(const std::string& file) {
  gchar* contents = nullptr;
  gsize length = 0;
  if (g_file_get_contents(file.c_str(), &contents, &length, nullptr) == FALSE) return std::nullopt;
  std::string text(contents, length);
  g_free(contents);
  return text;
}

bool is_hex_color(const std::string& text) {
  // Exactly "#rrggbb" in either case: "#1A2b3C" passes, "#abc" does not.
  if (text.size() != 7 || text[0] != '#') return false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (g_ascii_isxdigit(text[i]) == FALSE) return false;
  }
  return true;
}

struct ThemeMemory {
  std::string file;
  std::function<bool()> own_page;
  // Last colour known to be in the file, to skip writing an unchanged one.
  std::string written;
};

void on_theme_color(WebKitWebView* view, GParamSpec* /*spec*/, gpointer data) {
  auto* memory = static_cast<ThemeMemory*>(data);
  GdkRGBA rgba{};
  // Skipped when the page declares no theme colour or is not the application's.
  if (webkit_web_view_get_theme_color(view, &rgba) == FALSE || !memory->own_page()) return;
  char text[8];
  // Each 0..1 channel is scaled and rounded: 0.2 gives 51.5, truncated to 51, printed "33"; eight
  // bytes fit seven characters and NUL.
  g_snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<unsigned>(rgba.red * 255.0 + 0.5),
             static_cast<unsigned>(rgba.green * 255.0 + 0.5),
             static_cast<unsigned>(rgba.blue * 255.0 + 0.5));
  if (memory->written == text) return;
  // written moves only on success, so a failed write is tried again at the next notification.
  if (write_remembered(memory->file, text)) memory->written = text;
}

}  // namespace

std::string remembered_first_frame_color(const std::string& file) {
  std::string text = read_remembered(file).value_or("");
  return is_hex_color(text) ? text : "";
}

void remember_theme_color(WebKitWebView* view, std::string file, std::function<bool()> own_page) {
  auto* memory = new ThemeMemory{std::move(file), std::move(own_page), {}};
  memory->written = remembered_first_frame_color(memory->file);
  g_signal_connect_data(
      view, "notify::theme-color", G_CALLBACK(on_theme_color), memory,
      +[](gpointer data, GClosure*) { delete static_cast<ThemeMemory*>(data); },
      static_cast<GConnectFlags>(0));
}

namespace {

struct StartPageMemory {
  std::string file;
  std::vector<std::string> pages;
  std::function<bool()> own_page;
  // What the file holds, as far as it was read or written.
  std::optional<std::string> held;
};

bool is_one_of(const std::vector<std::string>& pages, const std::string& path) {
  return std::ranges::find(pages, path) != pages.end();
}

void on_uri(WebKitWebView* view, GParamSpec* /*spec*/, gpointer data) {
  auto* memory = static_cast<StartPageMemory*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  if (uri == nullptr || !memory->own_page()) return;
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) return;
  // Query and fragment are dropped, so "/welcome/#step2" still matches the entry "/welcome/".
  const std::string path = g_uri_get_path(parsed);
  g_uri_unref(parsed);
  const std::string kept = is_one_of(memory->pages, path) ? path : std::string();
  // Any other page of the application stores ""; comparing with held first means one write, not
  // one per navigation.
  if (memory->held != kept && write_remembered(memory->file, kept)) memory->held = kept;
}

}  // namespace

std::string remember_start_page(WebKitWebView* view, std::string file,
                                std::vector<std::string> pages, std::function<bool()> own_page) {
  std::optional<std::string> text = read_remembered(file);
  std::string page;
  if (!text.has_value()) {
    // No file: nothing has been shown in this profile yet. One that cannot be read: the start
    // page, which suits every visitor.
    if (!pages.empty() && !g_file_test(file.c_str(), G_FILE_TEST_EXISTS)) page = pages.front();
  } else if (is_one_of(pages, *text)) {
    // A file's text counts only when it equals one of pages; an empty file or an unlisted path
    // gives "", the start page.
    page = *text;
  }
  auto* memory =
      new StartPageMemory{std::move(file), std::move(pages), std::move(own_page), std::move(text)};
  g_signal_connect_data(
      view, "notify::uri", G_CALLBACK(on_uri), memory,
      +[](gpointer data, GClosure*) { delete static_cast<StartPageMemory*>(data); },
      static_cast<GConnectFlags>(0));
  return page;
}

void connect_window_keys(GtkWindow* window, std::function<void()> quit) {
  // Connected before default handlers, so it runs before the window passes the key to the focused
  // web view.
  g_signal_connect_data(window, "key-press-event", G_CALLBACK(on_key_press),
                        new KeyBinding{std::move(quit)}, free_binding,
                        static_cast<GConnectFlags>(0));
}

}  // namespace vur_rovu::shell::gtk
