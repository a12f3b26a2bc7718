#pragma once

#include <functional>
#include <string>
#include <vector>

#include "vur_rovu/shell/app_handle.hpp"
#include "vur_rovu/shell/invocation.hpp"
#include "vur_rovu/shell/result.hpp"

namespace vur_rovu::shell {

// A plug-in: a namespace of commands reached as "plugin:" + name + "|" + command (after the
// permission check), page scripts that run in the top frame of window "main" after the
// bridge, and an optional set-up step run before the application's own setup hook.
struct Plugin {
  std::string name;
  std::vector<std::string> page_scripts;
  PluginCommandHandler commands;  // empty: the plug-in has no commands
  std::function<Result<void>(AppHandle&)> setup;
};

}  // namespace vur_rovu::shell
