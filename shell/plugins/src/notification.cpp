#include "common.hpp"
#include "vur_rovu/shell/bridge.hpp"
#include "vur_rovu/shell/plugins/plugins.hpp"

namespace vur_rovu::shell::plugins {
namespace {

constexpr std::string_view kName = "notification";

constexpr std::string_view kNamespaceBody = R"JS(
  api.isPermissionGranted = function () {
    return invoke('plugin:notification|is_permission_granted', {});
  };
  api.requestPermission = function () {
    return invoke('plugin:notification|request_permission', {});
  };
  api.sendNotification = function (options) {
    if (typeof options === 'string') options = { title: options };
    return invoke('plugin:notification|notify', { options: options || {} });
  };)JS";

// The page's Notification interface, answered by desktop notifications. The permission starts
// as "default" and follows the native answer as soon as it arrives.
constexpr std::string_view kPageScript = R"JS((function () {
  'use strict';
  var root = window.@GLOBAL@;
  if (!root || typeof root !== 'object' || !root.core) return;
  var invoke = root.core.invoke;
  var permission = 'default';
  function setPermission(state) {
    if (state === true || state === 'granted') permission = 'granted';
    else if (state === false || state === 'denied') permission = 'denied';
    else permission = 'default';
    return permission;
  }
  invoke('plugin:notification|is_permission_granted', {}).then(setPermission, function () {});
  function Notification(title, options) {
    if (!(this instanceof Notification)) {
      throw new TypeError("Failed to construct 'Notification': Please use the 'new' operator");
    }
    options = options || {};
    this.title = String(title);
    this.body = options.body === undefined ? '' : String(options.body);
    this.icon = options.icon === undefined ? '' : String(options.icon);
    this.tag = options.tag === undefined ? '' : String(options.tag);
    this.data = options.data === undefined ? null : options.data;
    this.onclick = null; this.onshow = null; this.onerror = null; this.onclose = null;
    var self = this;
    invoke('plugin:notification|notify', {
      options: { title: this.title, body: this.body, icon: this.icon }
    }).then(function () {
      if (typeof self.onshow === 'function') self.onshow();
    }, function (error) {
      if (typeof self.onerror === 'function') self.onerror(error);
    });
  }
  Notification.prototype.close = function () {};
  Notification.prototype.addEventListener = function () {};
  Notification.prototype.removeEventListener = function () {};
  Object.defineProperty(Notification, 'permission', {
    get: function () { return permission; }, enumerable: true });
  Notification.requestPermission = function (callback) {
    return invoke('plugin:notification|request_permission', {}).then(function (state) {
      var answer = setPermission(state);
      if (typeof callback === 'function') callback(answer);
      return answer;
    });
  };
  Object.defineProperty(window, 'Notification', {
    value: Notification, writable: true, configurable: true, enumerable: false });
})();
)JS";

}  // namespace

Plugin notification_plugin(std::shared_ptr<Notifier> notifier) {
  Plugin plugin;
  plugin.name = std::string(kName);
  std::string page_script(kPageScript);
  page_script.replace(page_script.find("@GLOBAL@"), 8, kBridgeGlobalName);
  plugin.page_scripts = {detail::namespace_script(kName, kNamespaceBody), std::move(page_script)};
  plugin.commands = [notifier](std::string_view command, Invocation&& invocation) -> bool {
    // Desktop notifications need no consent on this system: the answer is always granted.
    if (command == "is_permission_granted") {
      invocation.responder.resolve(Json(true));
      return true;
    }
    if (command == "request_permission" || command == "permission_state") {
      invocation.responder.resolve(Json("granted"));
      return true;
    }
    if (command == "check_permissions") {
      Json state = Json::object();
      state["display"] = "granted";
      invocation.responder.resolve(std::move(state));
      return true;
    }
    if (command != "notify" && command != "show") return false;
    const Json* args = detail::args_of(invocation);
    const Json* options = args;
    if (args != nullptr) {
      if (auto it = args->find("options"); it != args->end() && it->is_object()) options = &*it;
    }
    DesktopNotification note;
    if (const std::string* title = detail::string_member(options, "title")) note.title = *title;
    if (const std::string* body = detail::string_member(options, "body")) note.body = *body;
    if (const std::string* icon = detail::string_member(options, "icon")) note.icon = *icon;
    if (note.title.empty()) {
      invocation.responder.reject(Json(detail::missing_text(command, "title")));
      return true;
    }
    if (!notifier) {
      invocation.responder.reject(Json("no notifications on this backend"));
      return true;
    }
    auto responder = std::make_shared<Responder>(std::move(invocation.responder));
    notifier->notify(std::move(note), [responder](Result<void> shown) {
      if (shown) {
        responder->resolve(Json(nullptr));
      } else {
        responder->reject(Json(shown.error()));
      }
    });
    return true;
  };
  return plugin;
}

}  // namespace vur_rovu::shell::plugins
