#include "common.hpp"
#include "vur_rovu/shell/bridge.hpp"
#include "vur_rovu/shell/caller_text.hpp"
#include "vur_rovu/shell/config.hpp"
#include "vur_rovu/shell/plugins/plugins.hpp"

namespace vur_rovu::shell::plugins {
namespace {

constexpr std::string_view kName = "shell";

// Diverts clicks on links that open a new browsing context to the desktop's browser (or
// mail, or phone) program; the web view itself never opens a second window.
constexpr std::string_view kLinkScript = R"JS((function () {
  'use strict';
  var root = window.@GLOBAL@;
  if (!root || typeof root !== 'object' || !root.core) return;
  var invoke = root.core.invoke;
  var prefixes = ['http://', 'https://', 'mailto:', 'tel:'];
  window.addEventListener('click', function (event) {
    var node = event.target;
    while (node && !(node.nodeType === 1 && node.localName === 'a')) node = node.parentNode;
    if (!node) return;
    var href = node.href;
    if (typeof href !== 'string' || href === '' || node.target !== '_blank') return;
    var wanted = false;
    for (var i = 0; i < prefixes.length; i++) {
      if (href.indexOf(prefixes[i]) === 0) wanted = true;
    }
    if (!wanted) return;
    event.preventDefault();
    invoke('plugin:shell|open', { path: href }).catch(function (error) {
      console.error('[shell]', error);
    });
  }, true);
})();
)JS";

constexpr std::string_view kNamespaceBody = R"JS(
  api.open = function (path, openWith) {
    var args = { path: String(path) };
    if (openWith !== undefined) args['with'] = openWith;
    return invoke('plugin:shell|open', args);
  };)JS";

}  // namespace

bool shell_open_allowed(std::string_view target) {
  if (target.size() > kShellOpenMaxBytes) return false;
  // "^(mailto:|tel:|https?://)\w+.+": a prefix, a word character, then at least one more
  // character that is not a line end (a second word character, or anything after the first).
  static constexpr std::string_view kPrefixes[] = {"mailto:", "tel:", "http://", "https://"};
  auto is_word = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  for (const std::string_view prefix : kPrefixes) {
    if (!target.starts_with(prefix)) continue;
    const std::string_view rest = target.substr(prefix.size());
    if (rest.size() >= 2 && is_word(rest[0]) && rest[1] != '\n' && rest[1] != '\r') return true;
  }
  return false;
}

namespace {

bool open_enabled(const AppHandle& app) {
  const Json& settings = app.config().plugin_settings;
  if (!settings.is_object()) return false;
  auto shell = settings.find(kName);
  if (shell == settings.end() || !shell->is_object()) return false;
  auto open = shell->find("open");
  return open != shell->end() && *open == Json(true);
}

}  // namespace

Plugin shell_plugin(std::shared_ptr<UriLauncher> launcher) {
  Plugin plugin;
  plugin.name = std::string(kName);
  std::string link_script(kLinkScript);
  link_script.replace(link_script.find("@GLOBAL@"), 8, kBridgeGlobalName);
  plugin.page_scripts = {detail::namespace_script(kName, kNamespaceBody), std::move(link_script)};
  plugin.commands = [launcher](std::string_view command, Invocation&& invocation) -> bool {
    if (command != "open") return false;
    const Json* args = detail::args_of(invocation);
    const std::string* path = detail::string_member(args, "path");
    if (path == nullptr) {
      invocation.responder.reject(Json(detail::missing_text("open", "path")));
      return true;
    }
    // Only the desktop's default handler: a program named by the page is never started.
    if (args->contains("with") && !(*args)["with"].is_null()) {
      invocation.responder.reject(Json("opening with a chosen program is not allowed"));
      return true;
    }
    if (path->size() > kShellOpenMaxBytes) {
      invocation.responder.reject(Json("open target too long: " + std::to_string(path->size()) +
                                       " bytes (at most " + std::to_string(kShellOpenMaxBytes) +
                                       ")"));
      return true;
    }
    if (!open_enabled(invocation.app) || !launcher || !shell_open_allowed(*path)) {
      invocation.responder.reject(Json("open target not allowed: " + quoted_caller_text(*path)));
      return true;
    }
    if (auto launched = launcher->launch(*path); !launched) {
      invocation.responder.reject(Json(launched.error()));
      return true;
    }
    invocation.responder.resolve(Json(nullptr));
    return true;
  };
  return plugin;
}

}  // namespace vur_rovu::shell::plugins
