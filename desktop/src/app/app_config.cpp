#include <string>

#include "vur_rovu/desktop/startup.hpp"

namespace vur_rovu::desktop {
namespace {

// The dark theme's base surface: the window shows it from its first frame, before the page's
// style sheet has loaded, instead of a white flash.
constexpr const char* kFirstFrameColour = "#0a1420";

int to_int(std::uint32_t v) { return static_cast<int>(v); }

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
  return out;
}

}  // namespace

shell::AppConfig make_app_config(std::shared_ptr<const context::ApplicationContext> ctx,
                                 bool automation) {
  shell::AppConfig config;
  config.product_name = ctx->config.identity.product_name;
  config.identifier = ctx->config.identity.identifier;
  config.version = ctx->config.identity.version;
  for (const auto& w : ctx->config.windows) config.windows.push_back(window_of(w));
#ifdef VUR_ROVU_DEVELOPMENT_BUILD
  config.dev_url = ctx->config.build.dev_url;
  for (auto& w : config.windows) w.url = ctx->config.build.dev_url;
#endif
  config.page_scripts = ctx->page_scripts;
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
