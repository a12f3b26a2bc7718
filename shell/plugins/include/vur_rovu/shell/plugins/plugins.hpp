#pragma once

// The application's plug-ins: each a small native part plus the page scripts that give the
// bridge's global object its namespace (and, for some, change how the page behaves).

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "vur_rovu/shell/json.hpp"
#include "vur_rovu/shell/plugin.hpp"
#include "vur_rovu/shell/plugins/fs_scope.hpp"
#include "vur_rovu/shell/plugins/natives.hpp"

namespace vur_rovu::shell::plugins {

// Targets the shell's open command accepts when its `open` setting is true: those that match
// kShellOpenPattern and have at most kShellOpenMaxBytes bytes. The pattern is the rule as
// written; shell_open_allowed checks it with a plain scan (a regular-expression engine
// recurses once per character of the target and a long link would exhaust the stack).
inline constexpr std::string_view kShellOpenPattern =
    R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";
// Far above any link a message carries, and well inside what one argument of the program that
// opens it may hold.
inline constexpr std::size_t kShellOpenMaxBytes = 16 * 1024;

[[nodiscard]] bool shell_open_allowed(std::string_view target);

[[nodiscard]] Plugin notification_plugin(std::shared_ptr<Notifier> notifier);
// Reads its `open` setting from the application's plug-in settings ({"shell":{"open":true}})
// when called; without it nothing is opened.
[[nodiscard]] Plugin shell_plugin(std::shared_ptr<UriLauncher> launcher);
[[nodiscard]] Plugin updater_plugin();
[[nodiscard]] Plugin dialog_plugin(std::shared_ptr<DialogProvider> dialogs,
                                   std::shared_ptr<FsScope> scope);
[[nodiscard]] Plugin fs_plugin(std::shared_ptr<FsScope> scope);

// The five in their registration order: notification, shell, updater, dialog, fs. The dialog
// and fs plug-ins share one scope.
[[nodiscard]] std::vector<Plugin> standard_plugins(const Natives& natives);

}  // namespace vur_rovu::shell::plugins
