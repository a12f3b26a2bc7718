/*
 * Produces the page-side bridge script and the texts it shares with the native side. bridge_script
 * copies a JavaScript template and substitutes each @NAME@-style placeholder with the app's
 * constants and the invoke key. The injected script installs itself only in the top window of the
 * allowed origin, and only if its global name is not yet taken. It sends each call as one JSON
 * string carrying the key, Base64-encoding ArrayBuffer or typed-array arguments in 0x8000-byte
 * chunks, and rejects calls longer than kMaxCallBytes before posting. Delivered events reach local
 * listeners only when the delivery carries the same key.
 */
#include "vur_rovu/shell/bridge.hpp"

#include <string>

namespace vur_rovu::shell {
namespace {

// The bridge. Everything it relies on is captured before any page script runs, and the
// message text is assembled by concatenation: a page that replaces JSON.stringify, a toJSON
// or postMessage later cannot see the key. The key lives only in this closure.
constexpr std::string_view kBridgeTemplate = R"JS((function () {
  'use strict';
  if (window.top !== window) return;
  if (location.protocol + '//' + location.host !== '@ORIGIN@') return;
  var NAME = '@NAME@';
  if (Object.prototype.hasOwnProperty.call(window, NAME)) return;
  var KEY = '@KEY@';
  var handler = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers['@HANDLER@'];
  if (!handler) return;
  var post = handler.postMessage.bind(handler);
  var stringify = JSON.stringify, parse = JSON.parse;
  var PromiseCtor = Promise, btoaFn = window.btoa.bind(window);
  var fromCharCode = String.fromCharCode, isView = ArrayBuffer.isView;
  var ArrayBufferCtor = ArrayBuffer, Uint8ArrayCtor = Uint8Array;
  var defineProperty = Object.defineProperty, freeze = Object.freeze;
  var listeners = new Map();

  function encodeBytes(value) {
    var bytes = value instanceof ArrayBufferCtor ? new Uint8ArrayCtor(value)
        : new Uint8ArrayCtor(value.buffer, value.byteOffset, value.byteLength);
    var text = '';
    for (var i = 0; i < bytes.length; i += 0x8000) {
      text += fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoaFn(text);
  }

  function settle(reply) {
    var answer = parse(reply);
    if (answer.ok) return answer.value;
    throw answer.error;
  }

  function invoke(cmd, args) {
    var message;
    try {
      if (args instanceof ArrayBufferCtor || isView(args)) {
        message = '{"key":"' + KEY + '","cmd":' + stringify(String(cmd)) +
            ',"bytes":"' + encodeBytes(args) + '"}';
      } else {
        var body = args === undefined ? '{}' : stringify(args);
        if (body === undefined) body = 'null';
        message = '{"key":"' + KEY + '","cmd":' + stringify(String(cmd)) +
            ',"args":' + body + '}';
      }
    } catch (e) {
      return PromiseCtor.reject(String(e && e.message || e));
    }
    // UTF-16 units: never more than the bytes the native side counts.
    if (message.length > @MAXBYTES@) return PromiseCtor.reject('@TOOLARGE@');
    return post(message).then(settle, function (error) {
      throw String(error && error.message || error);
    });
  }

  function listen(event, handlerFn) {
    return invoke('@LISTEN@', { event: event }).then(function (id) {
      listeners.set(id, { event: event, handler: handlerFn });
      return function unlisten() {
        if (!listeners.delete(id)) return PromiseCtor.resolve();
        return invoke('@UNLISTEN@', { event: event, eventId: id });
      };
    });
  }

  function deliver(key, event, payload) {
    if (key !== KEY) return;
    listeners.forEach(function (entry, id) {
      if (entry.event !== event) return;
      try { entry.handler({ event: event, id: id, payload: payload }); }
      catch (e) { setTimeout(function () { throw e; }); }
    });
  }

  var root = {};
  defineProperty(root, 'core', { value: freeze({ invoke: invoke }), enumerable: true });
  defineProperty(root, 'event', {
    value: freeze({ listen: listen, __deliver: deliver }), enumerable: true });
  defineProperty(window, NAME, { value: root, enumerable: false });
})();
)JS";

// Searching resumes after the inserted text, so a replacement that itself contains `from` is not
// rescanned and the loop ends. For example, replacing "@A@" with "x@A@" in "@A@" yields "x@A@"
// after one pass.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

}  // namespace

// The same text is substituted into the script as @TOOLARGE@, so the page's early rejection and
// the native refusal read alike.
std::string call_too_large_text() {
  return "IPC call refused: larger than " + std::to_string(kMaxCallBytes) + " bytes";
}

std::string app_origin() {
  std::string origin(kAppScheme);
  origin += "://";
  origin += kAppHost;
  return origin;
}

// The script compares allowed_origin with location.protocol + '//' + location.host, which omits
// default ports, so the origin must be given in that form. Values are inserted verbatim inside
// quotes, without escaping.
std::string bridge_script(std::string_view invoke_key, std::string_view allowed_origin) {
  std::string script(kBridgeTemplate);
  replace_all(script, "@ORIGIN@", allowed_origin);
  replace_all(script, "@NAME@", kBridgeGlobalName);
  replace_all(script, "@HANDLER@", kIpcHandlerName);
  replace_all(script, "@LISTEN@", kEventListenCommand);
  replace_all(script, "@UNLISTEN@", kEventUnlistenCommand);
  replace_all(script, "@MAXBYTES@", std::to_string(kMaxCallBytes));
  replace_all(script, "@TOOLARGE@", call_too_large_text());
  // Last, so nothing in the key can be taken for a placeholder.
  replace_all(script, "@KEY@", invoke_key);
  return script;
}

}  // namespace vur_rovu::shell
