/*
 * Turns context permission data into a shell permission set: each grant allows its command for a
 * window pattern, flagged only when its context is local, and each denied key is added after all
 * grants. The desktop plugin list is the standard shell plugins.
 */
#include "vur_rovu/desktop/plugins.hpp"

#include <string>

#include "vur_rovu/shell/plugins/plugins.hpp"

namespace vur_rovu::desktop {

shell::PermissionSet permission_set_of(const context::PermissionSetData& data) {
  shell::PermissionSet set;
  for (const context::CommandGrant& grant : data.allowed) {
    set.allow(std::string(grant.command_key),
              shell::PermissionGrant{std::string(grant.window_pattern),
                                     grant.context == context::ExecutionContext::kLocal});
  }
  for (std::string_view key : data.denied) set.deny(std::string(key));
  return set;
}

std::vector<shell::Plugin> desktop_plugins(const shell::plugins::Natives& natives) {
  return shell::plugins::standard_plugins(natives);
}

}  // namespace vur_rovu::desktop
