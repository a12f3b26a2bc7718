/*
 * Starts the desktop program. It reads logging settings from the environment and installs the
 * global logger, then the GLib bridge. It builds the shell app with the desktop plugins, a shared
 * AppState, the command router and the setup hook. Then it runs the app. The bridge's level is
 * taken from the filter before the filter is moved into the logger. If another instance takes over
 * the start, the process exits with status 0.
 */
#include <cstdlib>
#include <memory>
#include <string>

#include "vur_rovu/context/application_context.hpp"
#include "vur_rovu/desktop/app_state.hpp"
#include "vur_rovu/desktop/command_router.hpp"
#include "vur_rovu/desktop/fatal.hpp"
#include "vur_rovu/desktop/log.hpp"
#include "vur_rovu/desktop/plugins.hpp"
#include "vur_rovu/desktop/startup.hpp"
#include "vur_rovu/shell/app.hpp"
#include "vur_rovu/shell/call/call_plugin.hpp"
#include "vur_rovu/shell/gtk/backend.hpp"
#include "vur_rovu/shell/plugins/gtk_natives.hpp"

namespace desktop = vur_rovu::desktop;
namespace shell = vur_rovu::shell;
namespace context = vur_rovu::context;

int main(int argc, char** argv) {
  const bool colour = desktop::colour_enabled(std::getenv("NO_COLOR"));
  desktop::LogFilter filter =
      desktop::LogFilter::from_variable(std::getenv(desktop::kLogFilterVariable));
  // This must be read before the filter is moved into the logger.
  const auto bridge_max_level = filter.max_level();
  auto logger =
      std::make_shared<const desktop::Logger>(std::move(filter), colour, desktop::stdout_sink());
  if (auto installed = desktop::install_global_logger(std::move(logger)); !installed) {
    desktop::fatal("Unable to install global subscriber", installed.error());
  }
  if (auto bridged = desktop::install_glib_log_bridge(bridge_max_level); !bridged) {
    desktop::fatal("Unable to install global subscriber", bridged.error());
  }

  desktop::log_info("Starting Vur Rovu Desktop", {{"version", context::kVersion}});

  shell::Builder builder;
  auto natives = shell::plugins::make_gtk_natives(std::string(context::kProductName));
  for (auto& plugin : desktop::desktop_plugins(natives.natives)) builder.plugin(std::move(plugin));
#ifdef VUR_ROVU_WITH_NATIVE_CALLS
  // The web view has no peer connections of its own: calls go through the native ones. Under
  // the automation switch a test tone and a silent sink stand in for the sound devices.
  builder.plugin(shell::call::call_plugin(&shell::call::make_native_engine));
#endif
  // Registered before build, so CommandCall::state finds the AppState for every command.
  builder.manage(std::make_shared<desktop::AppState>());
  builder.invoke_handler(desktop::command_router);
  builder.setup(desktop::app_setup);

  auto ctx = std::make_shared<const context::ApplicationContext>(
      desktop::build_context_on_thread(context::embedded_assets()));

  const bool automation = shell::automation_requested(argc, argv);
  const char* named_service = std::getenv(desktop::kServiceBaseVariable);
  const auto service_base = desktop::service_base_from(named_service);
  // A value that is set but unusable is logged and the built-in service is used; an unset variable
  // is silent.
  if (named_service != nullptr && !service_base) {
    desktop::log_error("VUR_ROVU_API_BASE is not an http(s) origin; using the built-in service");
  }
  shell::AppConfig config = desktop::make_app_config(ctx, automation, service_base);
  config.permissions = desktop::permission_set_of(ctx->permissions);
  auto app = std::move(builder).build(std::move(config),
                                      shell::gtk::make_backend({natives.web_view_hook}));
  if (!app) desktop::fatal("Failed to run Vur Rovu Desktop", app.error());
  // A running instance was found and brought forward, so this process exits without running.
  if (app->handed_over()) {
    desktop::log_info("Vur Rovu Desktop is already running: its window was brought forward");
    return 0;
  }
  // The app's run result becomes the process exit status.
  return app->run();
}
