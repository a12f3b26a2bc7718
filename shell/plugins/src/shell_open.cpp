#include "vur_rovu/shell/args.hpp"
#include "vur_rovu/shell/bridge.hpp"
#include "vur_rovu/shell/caller_text.hpp"
#include "vur_rovu/shell/config.hpp"
#include "vur_rovu/shell/plugin.hpp"
#include "vur_rovu/shell/plugins/plugins.hpp"
#include "vur_rovu/shell/window_label.hpp"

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

std::optional<std::size_t> control_character_at(std::string_view target) {
  for (std::size_t i = 0; i < target.size(); ++i) {
    const auto c = static_cast<unsigned char>(target[i]);
    if (c < 0x20 || c == 0x7F) return i;
    // U+0080 to U+009F, the C1 controls, as UTF-8.
    if (c == 0xC2 && i + 1 < target.size()) {
      const auto next = static_cast<unsigned char>(target[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return i;
    }
  }
  return std::nullopt;
}

bool shell_open_allowed(std::string_view target) {
  if (target.size() > kShellOpenMaxBytes) return false;
  // The check and the launch must see the same text: a NUL would end the launched string early,
  // and a line end would start another line for the handler.
  if (control_character_at(target)) return false;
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

// Hands `target` to the desktop's default handler when the open rules allow it; the refusal or
// the launcher's failure otherwise. A failed launch (no program for the address) is told to the
// pages, which show a notice.
Result<void> open_outside(const AppHandle& app, UriLauncher* launcher, const std::string& target) {
  if (target.size() > kShellOpenMaxBytes) {
    return fail("open target too long: " + std::to_string(target.size()) + " bytes (at most " +
                std::to_string(kShellOpenMaxBytes) + ")");
  }
  if (const auto at = control_character_at(target)) {
    return fail("open target not allowed: control character at byte " + std::to_string(*at));
  }
  if (!open_enabled(app) || launcher == nullptr || !shell_open_allowed(target)) {
    return fail("open target not allowed: " + quoted_caller_text(target));
  }
  auto launched = launcher->launch(target);
  if (!launched) {
    Json payload = Json::object();
    payload["address"] = caller_text_prefix(target);
    (void)app.emit(kShellOpenFailedEvent, std::move(payload));
  }
  return launched;
}

}  // namespace

Plugin shell_plugin(std::shared_ptr<UriLauncher> launcher) {
  Plugin plugin;
  plugin.name = std::string(kName);
  std::string link_script(kLinkScript);
  link_script.replace(link_script.find("@GLOBAL@"), 8, kBridgeGlobalName);
  plugin.page_scripts = {namespace_script(kName, kNamespaceBody), std::move(link_script)};
  // What a page of window "main" asks to open in a new window (window.open, a target "_blank"
  // link the link script did not divert, a form) goes out under the same rules; the rest is
  // dropped, as the web view drops every new window.
  plugin.setup = [launcher](AppHandle& app) -> Result<void> {
    app.listen(std::string(kNewWindowEvent), [app, launcher](const Json& payload) {
      if (!payload.is_object() || payload.value("window", "") != kMainWindowLabel) return;
      const auto url = payload.find("url");
      if (url == payload.end() || !url->is_string()) return;
      (void)open_outside(app, launcher.get(), url->get<std::string>());
    });
    return {};
  };
  plugin.commands = [launcher](std::string_view command, Invocation&& invocation) -> bool {
    if (command != "open") return false;
    const Json* args = args_of(invocation);
    const std::string* path = string_member(args, "path");
    if (path == nullptr) {
      invocation.responder.reject(Json(missing_string_text("path", "open")));
      return true;
    }
    // Only the desktop's default handler: a program named by the page is never started.
    if (args->contains("with") && !(*args)["with"].is_null()) {
      invocation.responder.reject(Json("opening with a chosen program is not allowed"));
      return true;
    }
    if (auto opened = open_outside(invocation.app, launcher.get(), *path); !opened) {
      invocation.responder.reject(Json(opened.error()));
      return true;
    }
    invocation.responder.resolve(Json(nullptr));
    return true;
  };
  return plugin;
}

}  // namespace vur_rovu::shell::plugins
