#pragma once

// The permission set window "main" is built with: which plug-in commands its pages may call.
// Resolved when the program is built; at run time it is only looked up, by exact key.

#include <span>
#include <string_view>

namespace vur_rovu::context {

// Where a grant applies: the application's own pages only (local), or remote ones as well.
enum class ExecutionContext { kLocal, kRemote };

// One grant of a command key ("plugin:" + plug-in + "|" + command).
struct CommandGrant {
  std::string_view command_key;
  std::string_view window_pattern;  // glob over window labels
  ExecutionContext context = ExecutionContext::kLocal;
};

// A scope that applies to every command of one plug-in.
struct GlobalScope {
  std::string_view plugin;
  std::span<const std::string_view> allow;
  std::span<const std::string_view> deny;
};

// A permission manifest: a group of the framework's core or a plug-in, with its named
// permission sets. They serve permissions added while the program runs; this program adds
// none, so they decide nothing.
struct PermissionManifest {
  std::string_view name;
  std::span<const std::string_view> permissions;
};

struct PermissionSetData {
  std::span<const CommandGrant> allowed;       // in key order; a key may carry several grants
  std::span<const std::string_view> denied;    // empty
  std::span<const GlobalScope> global_scopes;  // fs: nothing allowed, nothing denied
  std::span<const PermissionManifest> manifests;
};

inline constexpr std::size_t kAllowedCommandKeys = 135;
inline constexpr std::size_t kAllowedCommandGrants = 141;

// The resolved set; the spans point at constant tables.
[[nodiscard]] PermissionSetData permission_set() noexcept;

}  // namespace vur_rovu::context
