#pragma once

// The application's plug-ins: each a small native part plus the page scripts that give the
// bridge's global object its namespace (and, for some, change how the page behaves).

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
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

// Matches the pattern, fits the bound and holds no control character (C0, DEL or C1; a URL
// never holds one unencoded).
[[nodiscard]] bool shell_open_allowed(std::string_view target);
// The byte offset of the first control character in `target`, if any.
[[nodiscard]] std::optional<std::size_t> control_character_at(std::string_view target);

// The largest file read_file answers: above the pictures the web interface reads (at most
// 5 MiB), and its Base64 answer well inside one reply.
inline constexpr std::size_t kFsReadMaxBytes = 8 * 1024 * 1024;

// Notifications: a title and a body are refused past these bounds, and past
// kNotificationBurst notifications in any kNotificationWindow further ones are refused until
// older ones leave the window. The body reaches the desktop with its markup escaped.
inline constexpr std::size_t kNotificationTitleMaxBytes = 256;
inline constexpr std::size_t kNotificationBodyMaxBytes = 4096;
inline constexpr std::size_t kNotificationBurst = 10;
inline constexpr std::chrono::seconds kNotificationWindow{10};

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
