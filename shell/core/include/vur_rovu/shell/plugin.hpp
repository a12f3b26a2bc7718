#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vur_rovu/shell/app_handle.hpp"
#include "vur_rovu/shell/invocation.hpp"
#include "vur_rovu/shell/result.hpp"
#include "vur_rovu/shell/unique_function.hpp"

namespace vur_rovu::shell {

// A plug-in: a namespace of commands reached as "plugin:" + name + "|" + command (after the
// permission check), page scripts that run in the top frame of window "main" after the
// bridge, and an optional set-up step run before the application's own setup hook.
struct Plugin {
  std::string name;
  std::vector<std::string> page_scripts;
  PluginCommandHandler commands;  // empty: the plug-in has no commands
  std::function<Result<void>(AppHandle&)> setup;
  // Asked on the main thread before the application ends (`reason` "quit") or window "main"
  // closes ("closed"), while its page still runs, so that work the page must finish can be
  // finished. The plug-in calls `ready` once, from any thread, when it may go; the application
  // waits for every plug-in at most kEndingGrace.
  std::function<void(std::string_view reason, UniqueFunction ready)> prepare_end;
};

inline constexpr std::chrono::milliseconds kEndingGrace{2500};

// A page script that adds the namespace `name` to the bridge's global object, only where the
// bridge installed it. `body` sees `invoke` and must leave the namespace's functions in `api`.
[[nodiscard]] std::string namespace_script(std::string_view name, std::string_view body);

}  // namespace vur_rovu::shell
