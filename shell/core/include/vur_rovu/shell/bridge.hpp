#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vur_rovu::shell {

// The one global object the page reaches the native side through. The web interface's
// bridge module uses the same name.
inline constexpr std::string_view kBridgeGlobalName = "__VUR_ROVU__";

// Name of the WebKit script-message handler (with reply) that carries invoke calls.
inline constexpr std::string_view kIpcHandlerName = "vurRovuIpc";

// The most one call's message (the command name and its arguments, as the bridge posts them)
// may hold: far above what the application sends (request bodies and message texts of some
// kilobytes; byte bodies such as uploads do not go through calls). A larger message is refused
// before it is parsed; the bridge refuses it in the page already, without posting it.
inline constexpr std::size_t kMaxCallBytes = std::size_t{16} * 1024 * 1024;

// The answer to a call larger than kMaxCallBytes.
[[nodiscard]] std::string call_too_large_text();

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

// Sent (payload {"window": label, "reason": ...}) when a window's page is gone without having
// unloaded: its web process ended ("crashed", "memory", "terminated") or the window closed
// ("closed"). Whatever the page held natively ends with it.
inline constexpr std::string_view kPageGoneEvent = "window://page-gone";

// Sent (payload {"window": label, "url": ...}) when a page of a window at the application's own
// origin asks for a new window (window.open, a target "_blank" link or form). The web view
// opens none; the shell plug-in opens what its rules allow with the desktop's handler.
inline constexpr std::string_view kNewWindowEvent = "window://new-window";

// Sent to the pages (payload {"address": the address, cut short}) when the desktop has no
// program that opens an address the shell plug-in was asked to open.
inline constexpr std::string_view kShellOpenFailedEvent = "shell://open-failed";

// Internal plug-in commands that back `event.listen` / `event.unlisten`.
inline constexpr std::string_view kEventListenCommand = "plugin:event|listen";
inline constexpr std::string_view kEventUnlistenCommand = "plugin:event|unlisten";

}  // namespace vur_rovu::shell
