#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vur_rovu/shell/invocation.hpp"
#include "vur_rovu/shell/window_label.hpp"

namespace vur_rovu::shell {

// One grant of a plug-in command: the windows it applies to (glob, "*" and "?") and whether
// it covers only the application's own pages (local) or remote ones as well.
struct PermissionGrant {
  std::string window_pattern = std::string(kMainWindowLabel);
  bool local_only = true;
};

// The allowed plug-in commands ("plugin:NAME|CMD" -> grants) and the denied ones. Only keys
// that begin with "plugin:" are looked up here; application commands need no entry.
class PermissionSet {
 public:
  void allow(std::string command_key, PermissionGrant grant = {});
  void deny(std::string command_key);

  // The grant that admits the call, or nothing. `local` says whether the calling page is at
  // the application's own origin.
  [[nodiscard]] std::optional<PermissionContext> admit(std::string_view command_key,
                                                       std::string_view window_label,
                                                       bool local) const;

  // "Command " + key + " not allowed by ACL"
  [[nodiscard]] static std::string refusal_text(std::string_view command_key);

 private:
  std::map<std::string, std::vector<PermissionGrant>, std::less<>> allowed_;
  std::map<std::string, bool, std::less<>> denied_;
};

// Glob match of a window label: "*" any run of characters, "?" one character.
[[nodiscard]] bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace vur_rovu::shell
