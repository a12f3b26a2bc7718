#include <glib.h>

#include <cstdlib>
#include <utility>

#include "vur_rovu/desktop/fatal.hpp"
#include "vur_rovu/desktop/log.hpp"
#include "vur_rovu/desktop/setup.hpp"
#include "vur_rovu/desktop/startup.hpp"
#include "vur_rovu/desktop/update.hpp"
#include "vur_rovu/shell/config.hpp"
#include "vur_rovu/shell/tray.hpp"
#include "vur_rovu/shell/window_label.hpp"

namespace vur_rovu::desktop {
namespace {

shell::MenuEntry menu_item(std::string_view id, std::string_view text) {
  shell::MenuEntry item;
  item.kind = shell::MenuEntry::Kind::kItem;
  item.id = std::string(id);
  item.text = std::string(text);
  item.enabled = true;
  return item;
}

shell::MenuEntry separator() {
  shell::MenuEntry entry;
  entry.kind = shell::MenuEntry::Kind::kSeparator;
  return entry;
}

}  // namespace

shell::Result<void> app_setup_with(shell::AppHandle& app, const SetupOptions& options) {
  log_info("Vur Rovu Desktop setup complete");

  // A missing window or a refused title only skips the title.
  if (auto main = app.window(shell::kMainWindowLabel))
    (void)main->set_title(std::string(kMainWindowTitle));

  // Menu entries are plain values here; the backend checks and builds them with the tray.
  shell::TraySpec tray;
  tray.menu = {menu_item(kShowItemId, kShowItemText), separator(),
               menu_item(kQuitItemId, kQuitItemText)};

  const auto& icon = app.config().default_window_icon;
  if (!icon.has_value()) fatal("App icon missing");
  tray.icon = *icon;  // the backend leaves the tray without an icon if it cannot use it
  tray.icon_as_template = true;
  tray.tooltip = std::string(kTrayTooltip);
  tray.on_menu_event = on_tray_menu_event;

  if (auto built = app.create_tray(std::move(tray)); !built) return built;
  log_info("System tray initialized");

  if (options.start_update_check) {
    options.start_update_check(app);
  } else {
    start_update_check(app, UpdateOptions{});
  }
  return {};
}

shell::Result<void> app_setup(shell::AppHandle& app) { return app_setup_with(app, {}); }

void on_tray_menu_event(shell::AppHandle& app, const std::string& id) {
  if (id == kShowItemId) {
    if (auto main = app.window(shell::kMainWindowLabel)) {
      (void)main->unminimize();
      (void)main->show();
      (void)main->set_focus();
    }
    return;
  }
  if (id == kQuitItemId) {
    if (app) {
      app.exit(0);
      return;
    }
    // No loop to ask: record it through the library log (not printed by default) and end.
    g_log("vur_rovu_shell", G_LOG_LEVEL_CRITICAL, "failed to exit: %s", "no running application");
    std::exit(0);
  }
}

}  // namespace vur_rovu::desktop
