#pragma once

// The application's plug-ins: each a small native part plus the page scripts that give the
// bridge's global object its namespace (and, for some, change how the page behaves).

#include <memory>
#include <string_view>
#include <vector>

#include "vur_rovu/shell/json.hpp"
#include "vur_rovu/shell/plugin.hpp"
#include "vur_rovu/shell/plugins/fs_scope.hpp"
#include "vur_rovu/shell/plugins/natives.hpp"

namespace vur_rovu::shell::plugins {

// Targets the shell's open command accepts when its `open` setting is true.
inline constexpr std::string_view kShellOpenPattern =
    R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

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
