#pragma once

// The pieces `main` assembles the application from.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vur_rovu/context/application_context.hpp"
#include "vur_rovu/shell/app.hpp"
#include "vur_rovu/shell/config.hpp"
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

// The path a request of window "main" asks for: without query and fragment, what follows the
// application's origin (nothing for another origin), one trailing "/" dropped, percent-decoded,
// invalid UTF-8 replaced, one leading "/" dropped; "index.html" when that leaves nothing.
[[nodiscard]] std::string embedded_request_path(std::string_view uri);

// Answers a request under the application's scheme from the embedded tables: the path, else
// path + ".html", else path + "/index.html", else "index.html" (logged at debug). Pages get the
// content-security policy with fresh nonces and their script hashes added.
[[nodiscard]] shell::SchemeResponse serve_embedded_file(const context::ApplicationContext& ctx,
                                                        const shell::SchemeRequest& request);

// The variable that names, at run time, the service the web interface talks to (a stand-in
// on another port, say); unset, the interface uses the origin it was built with.
inline constexpr const char* kServiceBaseVariable = "VUR_ROVU_API_BASE";

// `value` when it is an http or https origin (scheme, host, optional port; one trailing "/"
// dropped), else nothing.
[[nodiscard]] std::optional<std::string> service_base_from(const char* value);

// What the framework needs to build the application, taken from the context. A service
// origin is handed to the pages of window "main" as the bridge's `service.apiBase`.
[[nodiscard]] shell::AppConfig make_app_config(
    std::shared_ptr<const context::ApplicationContext> ctx, bool automation,
    const std::optional<std::string>& service_base = std::nullopt);

// Runs once when the event loop is ready.
[[nodiscard]] shell::Result<void> app_setup(shell::AppHandle& app);

}  // namespace vur_rovu::desktop
