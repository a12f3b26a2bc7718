#pragma once

// The five plug-ins the application registers, and the permission set that admits their
// commands, as the framework takes them.

#include <vector>

#include "vur_rovu/context/permissions.hpp"
#include "vur_rovu/shell/permission.hpp"
#include "vur_rovu/shell/plugin.hpp"
#include "vur_rovu/shell/plugins/natives.hpp"

namespace vur_rovu::desktop {

// The resolved set of the context as the framework's permission check looks it up.
[[nodiscard]] shell::PermissionSet permission_set_of(const context::PermissionSetData& data);

// notification, shell, updater, dialog, fs: in this order, on the given natives.
[[nodiscard]] std::vector<shell::Plugin> desktop_plugins(const shell::plugins::Natives& natives);

}  // namespace vur_rovu::desktop
