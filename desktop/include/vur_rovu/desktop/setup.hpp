#pragma once

// The setup hook: window title, tray icon with its menu, and the start of the update check.

#include <functional>
#include <string>
#include <string_view>

#include "vur_rovu/shell/app_handle.hpp"
#include "vur_rovu/shell/result.hpp"

namespace vur_rovu::desktop {

inline constexpr std::string_view kMainWindowTitle = "Vur Rovu v0.1.0";
inline constexpr std::string_view kTrayTooltip = "Vur Rovu";
inline constexpr std::string_view kShowItemId = "show";
inline constexpr std::string_view kShowItemText = "Show Window";
inline constexpr std::string_view kQuitItemId = "quit";
inline constexpr std::string_view kQuitItemText = "Quit Vur Rovu";

struct SetupOptions {
  // Starts the update check; nobody keeps a handle to it. Empty: the real check, 3 s later.
  std::function<void(shell::AppHandle)> start_update_check;
};

// The hook with its collaborators chosen by the caller; `app_setup` is this with defaults.
[[nodiscard]] shell::Result<void> app_setup_with(shell::AppHandle& app,
                                                 const SetupOptions& options);

// The tray menu's handler: "show" brings window "main" to the front, "quit" ends the event
// loop with exit code 0, any other id does nothing. Main thread.
void on_tray_menu_event(shell::AppHandle& app, const std::string& id);

}  // namespace vur_rovu::desktop
