#pragma once

#include <functional>
#include <string>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace vur_rovu::shell::gtk {

// Brings `window` to the front: shown again when hidden, restored when minimised, raised and
// focused. `activation_token` is the launcher's token of the start that asked (may be empty).
void present_window(GtkWindow* window, const std::string& activation_token);

// The keys every Linux desktop application answers: Ctrl+Q runs `quit`, Ctrl+W closes the
// window. They are matched on the key's position in the first layout too, so they work while
// a non-Latin layout (Arabic, say) is active.
// Paints the window and its web view in `color` ("#rrggbb") until the page draws, so a dark
// page does not open on a white frame. A colour that does not parse changes nothing.
void paint_before_first_frame(GtkWindow* window, WebKitWebView* view, const std::string& color);

void connect_window_keys(GtkWindow* window, std::function<void()> quit);

}  // namespace vur_rovu::shell::gtk
