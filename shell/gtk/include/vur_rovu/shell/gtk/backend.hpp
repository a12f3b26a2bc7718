#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "vur_rovu/shell/backend.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace vur_rovu::shell::gtk {

// The WebKitGTK 4.1 + GTK 3 backend. init() fails when GTK cannot open a display.
[[nodiscard]] std::unique_ptr<Backend> make_backend();

// Called on the main thread for every web view the backend makes, before its first page
// loads: the place where plug-ins connect to the view's own signals (script dialogs, say).
using WebViewHook = std::function<void(std::string_view window_label, WebKitWebView* view)>;
[[nodiscard]] std::unique_ptr<Backend> make_backend(std::vector<WebViewHook> hooks);

}  // namespace vur_rovu::shell::gtk
