#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vur_rovu/shell/json.hpp"
#include "vur_rovu/shell/permission.hpp"
#include "vur_rovu/shell/scheme.hpp"
#include "vur_rovu/shell/window_label.hpp"

namespace vur_rovu::shell {

struct Size {
  int width = 0;
  int height = 0;
};

// A window as the application describes it; fields not set keep the framework's defaults.
struct WindowConfig {
  std::string label = std::string(kMainWindowLabel);
  std::string title;
  // An application page ("index.html", served under the custom scheme) or, in a development
  // build, an absolute address.
  std::string url = "index.html";
  Size inner_size{800, 600};
  std::optional<Size> min_size;
  std::optional<Size> max_size;
  bool centered = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool visible = true;
  bool focused = true;
  bool maximized = false;
  bool fullscreen = false;
  // What the web view paints before the page's first frame ("#rrggbb"); unset: white.
  std::optional<std::string> background_color;
  // Paths of application pages ("/welcome/") that the start page only hands over to. When
  // the window last showed one of them, the next start opens it directly, and the first start
  // of a profile (nothing remembered yet) opens the first of them (window "main" of the GTK
  // backend); such a page must itself send a visitor on whom it does not suit.
  std::vector<std::string> direct_start_pages;
};

// Raw RGBA image, rows from top to bottom.
struct RgbaImage {
  std::vector<std::uint8_t> rgba;
  int width = 0;
  int height = 0;
};

// What the framework needs from the application's configuration to build the application.
struct AppConfig {
  std::string product_name;
  std::string identifier;
  std::string version;
  std::vector<WindowConfig> windows;
  // Set in a development build: window "main" loads this address and only its origin may call.
  std::optional<std::string> dev_url;
  // Serves the custom scheme; empty: the placeholder page.
  SchemeHandler scheme_handler;
  PermissionSet permissions;
  // Extra page scripts, injected after the bridge into the top frame of window "main".
  std::vector<std::string> page_scripts;
  std::optional<RgbaImage> default_window_icon;
  // One instance per session bus: a later start brings the running one's window "main"
  // forward and ends (App::handed_over).
  bool single_instance = false;
  // Lets WebKitWebDriver drive window "main" (off unless the automation switch is given).
  bool automation = false;
  // The plug-ins' settings from the configuration, by plug-in name ({"updater": {...}}).
  Json plugin_settings = Json::object();
};

// The automation switch on the command line.
inline constexpr const char* kAutomationSwitch = "--automation";

// True when `argv` holds the automation switch.
[[nodiscard]] bool automation_requested(int argc, const char* const* argv);

}  // namespace vur_rovu::shell
