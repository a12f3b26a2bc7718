/*
 * Builds the text of the page scripts that add a frozen namespace to the bridge's global object,
 * the "plugin:<name>|<command>" keys the page scripts invoke, and Base64 text from raw bytes.
 */
#include "common.hpp"

#include "vur_rovu/shell/bridge.hpp"

namespace vur_rovu::shell::plugins::detail {

std::string namespace_script(std::string_view name, std::string_view body) {
  std::string script = "(function () {\n  'use strict';\n  var root = window.";
  script += kBridgeGlobalName;
  // The script returns before doing anything when the bridge's global is absent, is not an object
  // or has no `core`, so a page without the bridge gets no namespace.
  script += ";\n  if (!root || typeof root !== 'object' || !root.core) return;\n";
  // An own property of that name already on the global wins: a second run of the same script
  // leaves the first namespace in place.
  script += "  if (Object.prototype.hasOwnProperty.call(root, '";
  script += name;
  script += "')) return;\n  var invoke = root.core.invoke;\n  var api = {};\n";
  script += body;
  script += "\n  Object.defineProperty(root, '";
  script += name;
  // Giving only `value` and `enumerable` leaves the property non-writable and non-configurable,
  // and the frozen `api` cannot gain or lose functions.
  script += "', { value: Object.freeze(api), enumerable: true });\n})();\n";
  return script;
}

std::string command_key(std::string_view plugin, std::string_view command) {
  std::string key = "plugin:";
  key += plugin;
  key += '|';
  key += command;
  return key;
}

std::string base64_encode(const std::string& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Every started group of three bytes becomes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto at = [&](std::size_t k) {
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[k]));
  };
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned n = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  // One byte left yields two characters and "==", two bytes yield three characters and "=".
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    const unsigned n = (at(i) << 16) | (rest == 2 ? at(i + 1) << 8 : 0u);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace vur_rovu::shell::plugins::detail
