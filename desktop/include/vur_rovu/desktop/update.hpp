#pragma once

// The update check: a background task that asks the update endpoint for a newer release, tells
// the web interface, and installs a release whose Ed25519 signature verifies. It never restarts
// the application; an installed update takes effect at the next start.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vur_rovu/shell/app_handle.hpp"
#include "vur_rovu/shell/json.hpp"
#include "vur_rovu/shell/result.hpp"

namespace vur_rovu::desktop {

inline constexpr std::chrono::seconds kUpdateCheckDelay{3};
inline constexpr std::string_view kUpdateAvailableEvent = "update-available";

// The updater's settings from the configuration's plug-in settings ("updater" member).
struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // Base64 of the raw 32-byte Ed25519 public key; empty: nothing verifies
};

[[nodiscard]] shell::Result<UpdaterSettings> updater_settings(const shell::Json& plugin_settings);

struct UpdateOptions {
  std::chrono::steady_clock::duration delay = kUpdateCheckDelay;
  // Test seams; production leaves them unset.
  std::optional<std::string> ca_file;  // trust anchors instead of the system's store
  std::optional<std::filesystem::path> install_dir;  // default: the running program's folder
  std::optional<shell::Json> plugin_settings;        // default: the application's
  std::optional<std::string> current_version;        // default: the application's
  // Default: the application's emit. The result of an emit is ignored either way.
  std::function<void(std::string_view event, shell::Json payload)> emit;
  std::function<void()> on_finished;  // runs when the task ends, whatever the outcome
};

// Starts the task on the shared runtime, `options.delay` from now; nobody waits for it.
void start_update_check(shell::AppHandle app, UpdateOptions options);

// The task's body after the wait, on the calling thread.
void check_for_updates(const shell::AppHandle& app, const UpdateOptions& options);

// "0.2.0" > "0.1.0"; false when either is not three dot-separated decimal numbers.
[[nodiscard]] bool is_newer_version(std::string_view offered, std::string_view current);

// The endpoint with {{target}}, {{arch}} and {{current_version}} filled in.
[[nodiscard]] std::string fill_endpoint(std::string endpoint, std::string_view current_version);

// Verifies a detached Ed25519 signature (Base64, 64 bytes) over `data` with `pubkey` (Base64,
// 32 bytes). An empty or malformed key or signature fails.
[[nodiscard]] shell::Result<void> verify_update_signature(std::string_view pubkey,
                                                          std::string_view signature,
                                                          std::string_view data);

// Unpacks a ustar archive (regular files and folders only) next to `install_dir` and swaps it
// into place with one atomic rename; the old folder is then removed. The running program keeps
// its open files.
[[nodiscard]] shell::Result<void> install_package(std::string_view archive,
                                                  const std::filesystem::path& install_dir);

}  // namespace vur_rovu::desktop
