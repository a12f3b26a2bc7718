/*
 * Sends each page invocation to a handler. Commands shaped `plugin:<plugin>|<name>` must first
 * pass the permission set, and then go to the named plug-in's command table. All other commands go
 * to the single application handler. Anything that no handler takes is rejected with a "not found"
 * message that quotes the command.
 */
#include <string>
#include <string_view>

#include "vur_rovu/shell/app_core.hpp"
#include "vur_rovu/shell/caller_text.hpp"

namespace vur_rovu::shell::detail {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

std::string not_found_text(std::string_view command) {
  std::string text = "Command ";
  text += quoted_caller_text(command);
  text += " not found";
  return text;
}

}  // namespace

void AppCore::route(Invocation&& invocation) {
  // Copied because the invocation is moved into handlers, but the rejection text still needs the
  // command.
  const std::string command = invocation.command;
  if (std::string_view(command).starts_with(kPluginPrefix)) {
    // The page passed the origin gate, so it is one of the application's own (local) pages.
    auto admitted = config_.permissions.admit(command, invocation.webview.window_label, true);
    // A refused command gets the refusal text before any check that the plug-in exists.
    if (!admitted) {
      invocation.responder.reject(Json(PermissionSet::refusal_text(command)));
      return;
    }
    invocation.permission = std::move(admitted);
    const std::string_view rest = std::string_view(command).substr(kPluginPrefix.size());
    // Example: "plugin:fs|read" gives plugin "fs" and name "read"; "plugin:fs" has no bar and
    // falls through to not found.
    const auto bar = rest.find('|');
    if (bar != std::string_view::npos) {
      const std::string_view plugin = rest.substr(0, bar);
      const std::string_view name = rest.substr(bar + 1);
      for (const Plugin& p : plugins_) {
        if (p.name != plugin || !p.commands) continue;
        // Only the first plug-in with this name that has commands is asked; if it declines, the
        // loop stops and not found follows.
        if (p.commands(name, std::move(invocation))) return;
        break;
      }
    }
    invocation.responder.reject(Json(not_found_text(command)));
    return;
  }
  if (handler_ && handler_(std::move(invocation))) return;
  // A handler that declines leaves the invocation untouched, responder included.
  invocation.responder.reject(Json(not_found_text(command)));
}

}  // namespace vur_rovu::shell::detail
