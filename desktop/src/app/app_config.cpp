/*
 * Turns the application context into the framework's application configuration. Each configured
 * window is copied field by field into the framework's form, with one fixed first-frame background
 * and, for window "main", the sign-in page as a direct start page. A service origin, when given,
 * becomes one extra page script placed after the context's own scripts. The scheme handler holds a
 * shared pointer to the context, so the context lives as long as the handler, and it answers each
 * request through serve_embedded_file.
 */
#include <string>

#include "vur_rovu/desktop/startup.hpp"
#include "vur_rovu/shell/bridge.hpp"
#include "vur_rovu/shell/json.hpp"
#include "vur_rovu/shell/window_label.hpp"

namespace vur_rovu::desktop {
namespace {

// The dark theme's base surface: the window shows it from its first frame, before the page's
// style sheet has loaded, instead of a white flash.
constexpr const char* kFirstFrameColour = "#0a1420";

// The start page of a signed-out client only hands over to the sign-in page: a client that
// was signed out when it last ran opens it directly.
constexpr const char* kSignInPage = "/onboarding/";

// The configuration names the window the framework requires.
static_assert(context::kMainWindowLabel == shell::kMainWindowLabel);

int to_int(std::uint32_t v) { return static_cast<int>(v); }

// A limit exists only when both sides are given: a minimum width of 400 without a minimum height
// sets no minimum at all.
std::optional<shell::Size> size_of(std::optional<std::uint32_t> w, std::optional<std::uint32_t> h) {
  if (!w || !h) return std::nullopt;
  return shell::Size{to_int(*w), to_int(*h)};
}

shell::WindowConfig window_of(const context::WindowConfig& w) {
  shell::WindowConfig out;
  out.label = w.label;
  out.title = w.title;
  out.url = w.page;
  out.inner_size = shell::Size{to_int(w.width), to_int(w.height)};
  out.min_size = size_of(w.min_width, w.min_height);
  out.max_size = size_of(w.max_width, w.max_height);
  out.centered = w.center;
  out.resizable = w.resizable;
  out.maximizable = w.maximizable;
  out.minimizable = w.minimizable;
  out.closable = w.closable;
  out.decorations = w.decorations;
  out.visible = w.visible;
  out.focused = w.focus;
  out.background_color = kFirstFrameColour;
  if (w.label == shell::kMainWindowLabel) out.direct_start_pages = {kSignInPage};
  return out;
}

bool is_host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.';
}

// At most five digits are accepted, so the accumulator stays small before the range check; "0",
// "65536", an empty text and any non-digit all fail.
bool is_port(std::string_view digits) {
  if (digits.empty() || digits.size() > 5) return false;
  unsigned long port = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    port = port * 10 + static_cast<unsigned long>(c - '0');
  }
  return port >= 1 && port <= 65535;
}

// The base goes in through the JSON encoder, which quotes and escapes it into a string literal.
// The property is defined without writable or configurable, so page code cannot replace it;
// without a bridge global the script does nothing.
std::string service_page_script(const std::string& base) {
  std::string script = "(function () {\n  'use strict';\n  var root = window.";
  script += shell::kBridgeGlobalName;
  script += ";\n  if (!root || typeof root !== 'object') return;\n";
  script += "  Object.defineProperty(root, 'service', { value: Object.freeze({ apiBase: ";
  script += shell::Json(base).dump();
  script += " }), enumerable: true });\n})();\n";
  return script;
}

}  // namespace

std::optional<std::string> service_base_from(const char* value) {
  if (value == nullptr) return std::nullopt;
  std::string_view text(value);
  if (!text.empty() && text.back() == '/') text.remove_suffix(1);
  std::string_view rest;
  if (text.starts_with("http://")) {
    rest = text.substr(7);
  } else if (text.starts_with("https://")) {
    rest = text.substr(8);
  } else {
    return std::nullopt;
  }
  std::string_view host = rest;
  if (const auto colon = rest.rfind(':'); colon != std::string_view::npos) {
    host = rest.substr(0, colon);
    if (!is_port(rest.substr(colon + 1))) return std::nullopt;
  }
  if (host.empty() || host.size() > 253) return std::nullopt;
  for (char c : host) {
    if (!is_host_char(c)) return std::nullopt;
  }
  return std::string(text);
}

shell::AppConfig make_app_config(std::shared_ptr<const context::ApplicationContext> ctx,
                                 bool automation, const std::optional<std::string>& service_base) {
  shell::AppConfig config;
  config.product_name = ctx->config.identity.product_name;
  config.identifier = ctx->config.identity.identifier;
  config.version = ctx->config.identity.version;
  for (const auto& w : ctx->config.windows) config.windows.push_back(window_of(w));
#ifdef VUR_ROVU_DEVELOPMENT_BUILD
  config.dev_url = ctx->config.build.dev_url;
  // A development build loads every window from the development server instead of its configured
  // page.
  for (auto& w : config.windows) w.url = ctx->config.build.dev_url;
#endif
  config.page_scripts = ctx->page_scripts;
  if (service_base) config.page_scripts.push_back(service_page_script(*service_base));
  const context::Icon& icon = ctx->default_window_icon;
  config.default_window_icon = shell::RgbaImage{icon.rgba, to_int(icon.width), to_int(icon.height)};
  config.single_instance = true;
  config.automation = automation;
  config.plugin_settings = ctx->config.plugins;
  config.scheme_handler = [ctx](const shell::SchemeRequest& request) {
    return serve_embedded_file(*ctx, request);
  };
  return config;
}

}  // namespace vur_rovu::desktop
