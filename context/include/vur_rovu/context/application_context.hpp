#pragma once

// The application's built-in configuration. Everything here is data, fixed at build time;
// the framework and the desktop application read it, nothing writes it after start-up.

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vur_rovu/context/assets.hpp"
#include "vur_rovu/context/permissions.hpp"

namespace vur_rovu::context {

inline constexpr std::string_view kProductName = "Vur Rovu";
inline constexpr std::string_view kVersion = "0.1.0";
inline constexpr std::string_view kIdentifier = "com.vurlink.desktop";
inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kDevUrl = "http://localhost:1420/";
inline constexpr std::string_view kFrontendDist = "../apps/web/out";

// One line; nonces and hashes are added to script-src and style-src when pages are served.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self' https: wss:; style-src 'self' 'unsafe-inline' https:; "
    "font-src 'self' https: data:; connect-src 'self' https: wss: http://localhost:* "
    "ws://localhost:*; img-src 'self' data: blob: https:; script-src 'self' 'unsafe-inline'; "
    "worker-src 'self' blob:";
static_assert(kContentSecurityPolicy.size() == 264);

inline constexpr std::uint32_t kIconSide = 32;
inline constexpr std::size_t kIconBytes = std::size_t{kIconSide} * kIconSide * 4;

struct Version {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
};

struct Identity {
  std::string product_name;
  std::string version;
  Version version_numbers;
  std::string identifier;
};

// Window "main". Settings not listed keep the framework's defaults.
struct WindowConfig {
  std::string label;
  bool create = true;
  std::string page;  // path under the application's own scheme
  std::string title;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::uint32_t> min_width;
  std::optional<std::uint32_t> min_height;
  std::optional<std::uint32_t> max_width;
  std::optional<std::uint32_t> max_height;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool focus = true;
  bool visible = true;
  bool decorations = true;
  bool drag_drop_enabled = true;
};

struct SecurityConfig {
  std::string content_security_policy;
  // The embedded-file protocol may add nonces and hashes to these two directives.
  bool csp_modification_script_src = true;
  bool csp_modification_style_src = true;
};

struct BuildConfig {
  std::string dev_url;
  std::string frontend_dist;
};

struct PackagingConfig {
  std::vector<std::string> icons;
};

struct PackageInfo {
  std::string name;
  std::string version;
  std::string package_name;
  std::string description;
  std::string authors;
};

// Raw 8-bit RGBA, rows from top to bottom, no header.
struct Icon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

struct Configuration {
  Identity identity;
  std::vector<WindowConfig> windows;  // exactly window "main"
  SecurityConfig security;
  BuildConfig build;
  PackagingConfig packaging;
  // {"shell":{"open":true},"updater":{"endpoints":[...],"pubkey":""}}
  nlohmann::ordered_json plugins;
};

struct ApplicationContext {
  Configuration config;
  Icon default_window_icon;
  PackageInfo package_info;
  Assets assets;
  // Which plug-in commands window "main" may call (application commands need no entry).
  PermissionSetData permissions;
  // Page scripts injected into every page of window "main" before its own scripts. The
  // framework's bridge script is the shell's own; plug-in scripts join as plug-ins land.
  std::vector<std::string> page_scripts;
};

// The service host this build talks to (a build setting).
[[nodiscard]] std::string_view service_host() noexcept;

// "https://{service host}/api/v1/update/{{target}}/{{arch}}/{{current_version}}".
[[nodiscard]] std::string update_endpoint();

// The 32 x 32 icon: a dark navy rounded square with transparent corners and a gold mark in
// its centre.
[[nodiscard]] Icon default_window_icon();

// Builds the record from constants; only allocates.
[[nodiscard]] ApplicationContext generate_context(Assets assets);

// The body of the start-up thread that builds the context: calls `generate_context` once.
[[nodiscard]] ApplicationContext context_thread_body(Assets assets);

}  // namespace vur_rovu::context
