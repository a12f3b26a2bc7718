/*
 * Assembles the standard plug-in set from the desktop natives, plus an updater plug-in with no
 * natives and no commands here: its page namespace only forwards `check` to the
 * 'plugin:updater|check' command.
 */
#include "vur_rovu/shell/plugins/plugins.hpp"

#include "vur_rovu/shell/args.hpp"
#include "vur_rovu/shell/plugin.hpp"

namespace vur_rovu::shell::plugins {
namespace {

// The update check runs natively (from the setup hook); the page's namespace only forwards.
constexpr std::string_view kUpdaterNamespaceBody = R"JS(
  api.check = function (options) { return invoke('plugin:updater|check', options || {}); };)JS";

}  // namespace

Plugin updater_plugin() {
  Plugin plugin;
  plugin.name = "updater";
  plugin.page_scripts = {namespace_script("updater", kUpdaterNamespaceBody)};
  return plugin;
}

std::vector<Plugin> standard_plugins(const Natives& natives) {
  // One scope is shared by the dialog and fs plug-ins, so a file the dialog picks is the file fs
  // will then read.
  auto scope = std::make_shared<FsScope>();
  std::vector<Plugin> out;
  // The push order is the registration order, which the pages' namespace scripts follow.
  out.push_back(notification_plugin(natives.notifier));
  out.push_back(shell_plugin(natives.launcher));
  out.push_back(updater_plugin());
  out.push_back(dialog_plugin(natives.dialogs, scope));
  out.push_back(fs_plugin(scope));
  return out;
}

}  // namespace vur_rovu::shell::plugins
