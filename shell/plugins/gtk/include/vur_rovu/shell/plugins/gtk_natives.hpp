#pragma once

#include <string>

#include "vur_rovu/shell/gtk/backend.hpp"
#include "vur_rovu/shell/plugins/natives.hpp"

namespace vur_rovu::shell::plugins {

// The plug-ins' natives on the desktop: GTK file and message dialogs, the GIO default handler
// for addresses, and freedesktop notifications over the session bus. `web_view_hook` goes to
// the GTK backend: it makes the page's alert and confirm native dialogs, parented to the
// window, and gives the other dialogs their parent.
struct GtkNatives {
  Natives natives;
  gtk::WebViewHook web_view_hook;
};

// `app_name` is the name notifications carry.
[[nodiscard]] GtkNatives make_gtk_natives(std::string app_name);

}  // namespace vur_rovu::shell::plugins
