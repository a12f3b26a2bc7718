/*
 * Builds a script that runs a plug-in's body with `invoke` and an empty `api` object in scope,
 * then publishes `api` frozen under the given name on the bridge global, only when that global has
 * a `core` and lacks the name.
 */
#include "vur_rovu/shell/plugin.hpp"

#include "vur_rovu/shell/bridge.hpp"

namespace vur_rovu::shell {

std::string namespace_script(std::string_view name, std::string_view body) {
  std::string script = "(function () {\n  'use strict';\n  var root = window.";
  script += kBridgeGlobalName;
  script += ";\n  if (!root || typeof root !== 'object' || !root.core) return;\n";
  script += "  if (Object.prototype.hasOwnProperty.call(root, '";
  script += name;
  script += "')) return;\n  var invoke = root.core.invoke;\n  var api = {};\n";
  script += body;
  script += "\n  Object.defineProperty(root, '";
  script += name;
  // With writable and configurable left unset, the namespace cannot be replaced or deleted; with
  // the check above, a second run for the same name does nothing.
  script += "', { value: Object.freeze(api), enumerable: true });\n})();\n";
  return script;
}

}  // namespace vur_rovu::shell
