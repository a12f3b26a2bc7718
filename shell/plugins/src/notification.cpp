/*
 * Registers the "notification" plug-in with two page scripts, one adding its namespace to the
 * bridge's global and one putting a Notification constructor on the window that is answered by
 * desktop notifications. Every permission query is answered as granted. A notify or show call has
 * its title, body and icon checked against the byte bounds, then passes the per-plug-in rate
 * limit, then has its body escaped before it goes to the Notifier. The notifier's callback settles
 * the page's promise with null, or rejects it with the error.
 */
#include <chrono>
#include <deque>

#include "vur_rovu/shell/args.hpp"
#include "vur_rovu/shell/bridge.hpp"
#include "vur_rovu/shell/plugin.hpp"
#include "vur_rovu/shell/plugins/plugins.hpp"

namespace vur_rovu::shell::plugins {
namespace {

constexpr std::string_view kName = "notification";

// sendNotification accepts a bare string as the title and wraps whatever options it gets in an
// `options` member, which the native side unwraps.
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

// Notification servers may read the body as markup (the notification spec's small XML subset:
// links, images): the page's text is shown as text.
std::string escaped_body(std::string_view text) {
  // Only &, < and > are replaced, so markup in the text shows as literal characters: "a<b&c"
  // becomes "a&lt;b&amp;c". Quotes and every other byte pass through unchanged.
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string too_long_text(std::string_view what, std::size_t size, std::size_t limit) {
  return "notification " + std::string(what) + " too long: " + std::to_string(size) +
         " bytes (at most " + std::to_string(limit) + ")";
}

// At most kNotificationBurst notifications in any kNotificationWindow; the rest are refused.
class RateLimit {
 public:
  // The window slides: times at least kNotificationWindow old are dropped first. With ten
  // notifications sent at 0 s through 9 s, a call at 9.5 s is refused, and a call at 10 s drops
  // the one from 0 s and is admitted.
  bool admit() {
    const auto now = std::chrono::steady_clock::now();
    while (!sent_.empty() && now - sent_.front() >= kNotificationWindow) sent_.pop_front();
    // A refused call records no time, so a page that keeps calling does not stretch the wait.
    if (sent_.size() >= kNotificationBurst) return false;
    sent_.push_back(now);
    return true;
  }

 private:
  // There is no lock: the deque is only ever touched from the main thread.
  std::deque<std::chrono::steady_clock::time_point> sent_;  // main thread only
};

}  // namespace

Plugin notification_plugin(std::shared_ptr<Notifier> notifier) {
  Plugin plugin;
  plugin.name = std::string(kName);
  std::string page_script(kPageScript);
  // The single "@GLOBAL@" placeholder, 8 characters long, is replaced by the bridge's global name;
  // the script then bails out the same way a namespace script does when that global is missing.
  page_script.replace(page_script.find("@GLOBAL@"), 8, kBridgeGlobalName);
  plugin.page_scripts = {namespace_script(kName, kNamespaceBody), std::move(page_script)};
  // Shared ownership lets every copy of the command handler count against one limiter, which is
  // created fresh for each plug-in built.
  auto rate = std::make_shared<RateLimit>();
  plugin.commands = [notifier, rate](std::string_view command, Invocation&& invocation) -> bool {
    // Desktop notifications need no consent on this system: the answer is always granted.
    if (command == "is_permission_granted") {
      // The page script's setPermission maps this true, and the "granted" answers below, to the
      // state 'granted'.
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
    // Any other command is left to other handlers: false here means nothing was answered.
    if (command != "notify" && command != "show") return false;
    const Json* args = args_of(invocation);
    // The arguments are read from an `options` object when there is one, else from the arguments
    // themselves, so both {options: {title: "x"}} and {title: "x"} work.
    const Json* options = args;
    if (args != nullptr) {
      if (auto it = args->find("options"); it != args->end() && it->is_object()) options = &*it;
    }
    DesktopNotification note;
    if (const std::string* title = string_member(options, "title")) note.title = *title;
    if (const std::string* body = string_member(options, "body")) note.body = *body;
    if (const std::string* icon = string_member(options, "icon")) note.icon = *icon;
    // An empty title is treated the same as a missing one and rejected with the same text.
    if (note.title.empty()) {
      invocation.responder.reject(Json(missing_string_text("title", command)));
      return true;
    }
    // The bounds count bytes of the text as sent, not characters, and the body is measured before
    // it is escaped.
    if (note.title.size() > kNotificationTitleMaxBytes) {
      invocation.responder.reject(
          Json(too_long_text("title", note.title.size(), kNotificationTitleMaxBytes)));
      return true;
    }
    if (note.body.size() > kNotificationBodyMaxBytes) {
      invocation.responder.reject(
          Json(too_long_text("body", note.body.size(), kNotificationBodyMaxBytes)));
      return true;
    }
    // The argument checks come before this one and before the rate limit, so a call with bad
    // arguments never takes up one of the ten slots.
    if (!notifier) {
      invocation.responder.reject(Json("no notifications on this backend"));
      return true;
    }
    // The refusal text is built from the two constants: "at most 10 in 10 seconds".
    if (!rate->admit()) {
      invocation.responder.reject(Json("too many notifications: at most " +
                                       std::to_string(kNotificationBurst) + " in " +
                                       std::to_string(kNotificationWindow.count()) + " seconds"));
      return true;
    }
    // Escaping comes after the length check, so an admitted body of 4096 '&' characters reaches
    // the desktop as 20480 bytes.
    note.body = escaped_body(note.body);
    auto responder = std::make_shared<Responder>(std::move(invocation.responder));
    // A shown notification resolves the page's promise with null; a failed one rejects it with the
    // notifier's error text.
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
