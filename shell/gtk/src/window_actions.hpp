#pragma once

#include <functional>
#include <string>
#include <vector>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace vur_rovu::shell::gtk {

// Brings `window` to the front: shown again when hidden, restored when minimised, raised and
// focused. `activation_token` is the launcher's token of the start that asked (may be empty).
void present_window(GtkWindow* window, const std::string& activation_token);

// Paints the window and its web view in `color` ("#rrggbb") until the page draws, so a dark
// page does not open on a white frame. A colour that does not parse changes nothing.
void paint_before_first_frame(GtkWindow* window, WebKitWebView* view, const std::string& color);

// The colour the page last declared as its theme colour (its "theme-color" meta element),
// remembered in `file` so that the next start paints its first frame in the user's theme
// rather than the built-in one. Reading answers "" when the file holds no "#rrggbb".
[[nodiscard]] std::string remembered_first_frame_color(const std::string& file);
// Keeps the view's theme colour in `file` whenever the page changes it, while `own_page` says
// the view shows one of the application's pages.
void remember_theme_color(WebKitWebView* view, std::string file, std::function<bool()> own_page);

// Keeps in `file` whether the view shows one of `pages` (paths such as "/welcome/"): the page's
// path while it does, an empty file once it shows another of the application's pages (`own_page`
// says whether the view shows one). Followed on every change of the view's address, in-page ones
// included. Answers the page the window opens at, as the file kept it: the one it last showed,
// the first of them when there is no file yet (a new profile), or "" for the start page.
[[nodiscard]] std::string remember_start_page(WebKitWebView* view, std::string file,
                                              std::vector<std::string> pages,
                                              std::function<bool()> own_page);

// The keys every Linux desktop application answers: Ctrl+Q runs `quit`, Ctrl+W closes the
// window. They are matched on the key's position in the first layout too, so they work while
// a non-Latin layout (Arabic, say) is active.
void connect_window_keys(GtkWindow* window, std::function<void()> quit);

}  // namespace vur_rovu::shell::gtk
