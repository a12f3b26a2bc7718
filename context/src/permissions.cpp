/*
 * Builds the permission table for window "main" at compile time. A hand-written list of plug-in
 * command grants is merged with one grant per command of the call plug-in, then sorted by key. Its
 * count of distinct keys is checked against kAllowedCommandKeys. permission_set then hands out
 * spans over these constant arrays, with an empty deny list, one empty fs scope and the manifest
 * list; nothing is computed or allocated at run time.
 */
#include "vur_rovu/context/permissions.hpp"

#include <algorithm>
#include <array>

#include "vur_rovu/context/application_context.hpp"
#include "vur_rovu/shell/call/page_interface.hpp"

namespace vur_rovu::context {
namespace {

// Every grant names this label as its window pattern.
constexpr std::string_view kMain = kMainWindowLabel;

namespace call = vur_rovu::shell::call;

// A key listed twice carries two identical grants; one grant admits a call, the second
// changes nothing. The call plug-in's commands come from its own list.
constexpr std::array<CommandGrant, kAllowedCommandGrants - call::kCommands.size()> kListed{{
    // app
    {"plugin:app|bundle_type", kMain},
    {"plugin:app|identifier", kMain},
    {"plugin:app|name", kMain},
    {"plugin:app|register_listener", kMain},
    {"plugin:app|remove_listener", kMain},
    {"plugin:app|version", kMain},
    {"plugin:app|shell_version", kMain},
    // dialog
    {"plugin:dialog|ask", kMain},
    {"plugin:dialog|confirm", kMain},
    {"plugin:dialog|message", kMain},
    {"plugin:dialog|open", kMain},
    {"plugin:dialog|open", kMain},
    {"plugin:dialog|save", kMain},
    // event
    {"plugin:event|emit", kMain},
    {"plugin:event|emit_to", kMain},
    {"plugin:event|listen", kMain},
    {"plugin:event|unlisten", kMain},
    // fs
    {"plugin:fs|exists", kMain},
    {"plugin:fs|mkdir", kMain},
    {"plugin:fs|read", kMain},
    {"plugin:fs|read_dir", kMain},
    {"plugin:fs|read_file", kMain},
    {"plugin:fs|read_text_file", kMain},
    {"plugin:fs|read_text_file_lines", kMain},
    {"plugin:fs|read_text_file_lines_next", kMain},
    {"plugin:fs|scope-app-index", kMain},
    {"plugin:fs|scope-app-recursive", kMain},
    // image
    {"plugin:image|from_bytes", kMain},
    {"plugin:image|from_path", kMain},
    {"plugin:image|new", kMain},
    {"plugin:image|rgba", kMain},
    {"plugin:image|size", kMain},
    // menu
    {"plugin:menu|append", kMain},
    {"plugin:menu|create_default", kMain},
    {"plugin:menu|get", kMain},
    {"plugin:menu|insert", kMain},
    {"plugin:menu|is_checked", kMain},
    {"plugin:menu|is_enabled", kMain},
    {"plugin:menu|items", kMain},
    {"plugin:menu|new", kMain},
    {"plugin:menu|popup", kMain},
    {"plugin:menu|prepend", kMain},
    {"plugin:menu|remove", kMain},
    {"plugin:menu|remove_at", kMain},
    {"plugin:menu|set_accelerator", kMain},
    {"plugin:menu|set_as_app_menu", kMain},
    {"plugin:menu|set_as_help_menu_for_nsapp", kMain},
    {"plugin:menu|set_as_window_menu", kMain},
    {"plugin:menu|set_as_windows_menu_for_nsapp", kMain},
    {"plugin:menu|set_checked", kMain},
    {"plugin:menu|set_enabled", kMain},
    {"plugin:menu|set_icon", kMain},
    {"plugin:menu|set_text", kMain},
    {"plugin:menu|text", kMain},
    // notification
    {"plugin:notification|batch", kMain},
    {"plugin:notification|cancel", kMain},
    {"plugin:notification|check_permissions", kMain},
    {"plugin:notification|create_channel", kMain},
    {"plugin:notification|delete_channel", kMain},
    {"plugin:notification|get_active", kMain},
    {"plugin:notification|get_pending", kMain},
    {"plugin:notification|is_permission_granted", kMain},
    {"plugin:notification|is_permission_granted", kMain},
    {"plugin:notification|list_channels", kMain},
    {"plugin:notification|notify", kMain},
    {"plugin:notification|notify", kMain},
    {"plugin:notification|permission_state", kMain},
    {"plugin:notification|register_action_types", kMain},
    {"plugin:notification|register_listener", kMain},
    {"plugin:notification|remove_active", kMain},
    {"plugin:notification|request_permission", kMain},
    {"plugin:notification|request_permission", kMain},
    {"plugin:notification|show", kMain},
    // path
    {"plugin:path|basename", kMain},
    {"plugin:path|dirname", kMain},
    {"plugin:path|extname", kMain},
    {"plugin:path|is_absolute", kMain},
    {"plugin:path|join", kMain},
    {"plugin:path|normalize", kMain},
    {"plugin:path|resolve", kMain},
    {"plugin:path|resolve_directory", kMain},
    // resources
    {"plugin:resources|close", kMain},
    // shell
    {"plugin:shell|open", kMain},
    // tray
    {"plugin:tray|get_by_id", kMain},
    {"plugin:tray|new", kMain},
    {"plugin:tray|remove_by_id", kMain},
    {"plugin:tray|set_icon", kMain},
    {"plugin:tray|set_icon_as_template", kMain},
    {"plugin:tray|set_menu", kMain},
    {"plugin:tray|set_show_menu_on_left_click", kMain},
    {"plugin:tray|set_temp_dir_path", kMain},
    {"plugin:tray|set_title", kMain},
    {"plugin:tray|set_tooltip", kMain},
    {"plugin:tray|set_visible", kMain},
    // updater
    {"plugin:updater|check", kMain},
    {"plugin:updater|check", kMain},
    {"plugin:updater|download", kMain},
    {"plugin:updater|download_and_install", kMain},
    {"plugin:updater|download_and_install", kMain},
    {"plugin:updater|install", kMain},
    // webview
    {"plugin:webview|get_all_webviews", kMain},
    {"plugin:webview|internal_toggle_devtools", kMain},
    {"plugin:webview|webview_position", kMain},
    {"plugin:webview|webview_size", kMain},
    // window
    {"plugin:window|available_monitors", kMain},
    {"plugin:window|current_monitor", kMain},
    {"plugin:window|cursor_position", kMain},
    {"plugin:window|get_all_windows", kMain},
    {"plugin:window|inner_position", kMain},
    {"plugin:window|inner_size", kMain},
    {"plugin:window|internal_toggle_maximize", kMain},
    {"plugin:window|is_always_on_top", kMain},
    {"plugin:window|is_closable", kMain},
    {"plugin:window|is_decorated", kMain},
    {"plugin:window|is_enabled", kMain},
    {"plugin:window|is_focused", kMain},
    {"plugin:window|is_fullscreen", kMain},
    {"plugin:window|is_maximizable", kMain},
    {"plugin:window|is_maximized", kMain},
    {"plugin:window|is_minimizable", kMain},
    {"plugin:window|is_minimized", kMain},
    {"plugin:window|is_resizable", kMain},
    {"plugin:window|is_visible", kMain},
    {"plugin:window|monitor_from_point", kMain},
    {"plugin:window|outer_position", kMain},
    {"plugin:window|outer_size", kMain},
    {"plugin:window|primary_monitor", kMain},
    {"plugin:window|scale_factor", kMain},
    {"plugin:window|theme", kMain},
    {"plugin:window|title", kMain},
}};

// A zero-length list, shared by the deny set and by the fs scope's allow and deny lists.
constexpr std::array<std::string_view, 0> kNone{};
// fs is the only plug-in given a global scope, and that scope allows and denies nothing.
constexpr std::array<GlobalScope, 1> kGlobalScopes{{{"fs", kNone, kNone}}};

constexpr std::array<std::string_view, 1> kDefaultOnly{"default"};
// fs carries five permission sets; every other manifest carries only its default.
constexpr std::array<std::string_view, 5> kFsPermissions{"default", "scope", "allow-read-file",
                                                         "scope-app-index", "scope-app-recursive"};
// The manifests are in no particular order, and nothing in this file searches them.
constexpr std::array<PermissionManifest, 15> kManifests{{
    {"app", kDefaultOnly},
    {"event", kDefaultOnly},
    {"image", kDefaultOnly},
    {"menu", kDefaultOnly},
    {"path", kDefaultOnly},
    {"resources", kDefaultOnly},
    {"tray", kDefaultOnly},
    {"webview", kDefaultOnly},
    {"window", kDefaultOnly},
    {"call", kDefaultOnly},
    {"dialog", kDefaultOnly},
    {"fs", kFsPermissions},
    {"notification", kDefaultOnly},
    {"shell", kDefaultOnly},
    {"updater", kDefaultOnly},
}};

// Runs at compile time: the listed grants fill the front and the call plug-in's commands fill the
// rest. kListed's size is the total minus their count, so together they fill the array exactly.
constexpr auto kAllowed = [] {
  std::array<CommandGrant, kAllowedCommandGrants> all{};
  auto end = std::copy(kListed.begin(), kListed.end(), all.begin());
  // Each call command gets the main window pattern and the default local context.
  for (const call::CommandName& command : call::kCommands) *end++ = {command.key, kMain};
  // Gives allowed the key order that PermissionSetData promises and puts repeated keys side by
  // side. All grants sharing a key are identical here, so the order std::sort leaves among them
  // does not matter.
  std::sort(all.begin(), all.end(), [](const CommandGrant& a, const CommandGrant& b) {
    return a.command_key < b.command_key;
  });
  return all;
}();

// Counts runs of equal keys in the sorted table, where a key is new whenever it differs from the
// one before it. 141 grants over 135 keys means that 6 grants repeat an earlier key.
constexpr std::size_t count_keys() {
  std::size_t keys = 0;
  for (std::size_t i = 0; i < kAllowed.size(); ++i) {
    if (i == 0 || kAllowed[i].command_key != kAllowed[i - 1].command_key) ++keys;
  }
  return keys;
}
// Compilation fails when a command added or removed leaves the number of distinct keys different
// from kAllowedCommandKeys.
static_assert(count_keys() == kAllowedCommandKeys);

}  // namespace

PermissionSetData permission_set() noexcept {
  // The spans point at namespace-scope constexpr arrays, so they stay valid for the whole run of
  // the program.
  return PermissionSetData{kAllowed, kNone, kGlobalScopes, kManifests};
}

}  // namespace vur_rovu::context
