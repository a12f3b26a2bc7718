#pragma once

// The pieces `main` assembles the application from.

#include <cstddef>
#include <vector>

#include "vur_rovu/context/application_context.hpp"
#include "vur_rovu/shell/app.hpp"
#include "vur_rovu/shell/config.hpp"
#include "vur_rovu/shell/plugin.hpp"
#include "vur_rovu/shell/scheme.hpp"
#include "vur_rovu/shell/unique_function.hpp"

namespace vur_rovu::desktop {

inline constexpr std::size_t kContextThreadStackBytes = std::size_t{8} * 1024 * 1024;

// Runs `job` on a new thread with a stack of `stack_bytes` and waits for it. A thread that
// cannot be created, or a failed wait, is fatal.
void run_on_thread_with_stack(std::size_t stack_bytes, shell::UniqueFunction job);

// Builds the application context on its own thread with an 8 MiB stack while the caller
// waits.
[[nodiscard]] context::ApplicationContext build_context_on_thread(context::Assets assets);

// Serves the embedded files under the application's scheme, each with the
// content-security policy.
[[nodiscard]] shell::SchemeResponse serve_embedded_file(const context::ApplicationContext& ctx,
                                                        const shell::SchemeRequest& request);

// What the framework needs to build the application, taken from the context.
[[nodiscard]] shell::AppConfig make_app_config(
    std::shared_ptr<const context::ApplicationContext> ctx, bool automation);

// The five plug-ins in their registration order: notification, shell, updater, dialog, fs.
[[nodiscard]] std::vector<shell::Plugin> application_plugins();

// Runs once when the event loop is ready.
[[nodiscard]] shell::Result<void> app_setup(shell::AppHandle& app);

}  // namespace vur_rovu::desktop
