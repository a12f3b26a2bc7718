#pragma once

#include <string>
#include <string_view>

namespace vur_rovu::shell {

// The one global object the page reaches the native side through. The web interface's
// bridge module uses the same name.
inline constexpr std::string_view kBridgeGlobalName = "__VUR_ROVU__";

// Name of the WebKit script-message handler (with reply) that carries invoke calls.
inline constexpr std::string_view kIpcHandlerName = "vurRovuIpc";

// The custom scheme window "main" is served under: kAppScheme + "://localhost/...".
inline constexpr std::string_view kAppScheme = "vurrovu";
inline constexpr std::string_view kAppHost = "localhost";

// The origin of the application's own pages, e.g. "vurrovu://localhost".
[[nodiscard]] std::string app_origin();

// The page script that defines the bridge global. `invoke_key` is captured in a closure and is
// not reachable from the global object. Injected at document start into the top frame of
// window "main" only; it installs nothing in a document whose origin is not `allowed_origin`.
[[nodiscard]] std::string bridge_script(std::string_view invoke_key,
                                        std::string_view allowed_origin);

// Internal plug-in commands that back `event.listen` / `event.unlisten`.
inline constexpr std::string_view kEventListenCommand = "plugin:event|listen";
inline constexpr std::string_view kEventUnlistenCommand = "plugin:event|unlisten";

}  // namespace vur_rovu::shell
