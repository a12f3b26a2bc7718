#pragma once

#include <string_view>

#include "vur_rovu/desktop/command_frame.hpp"

namespace vur_rovu::desktop {

// 62 bytes: the em dash is written as its UTF-8 bytes.
inline constexpr std::string_view kSessionProtocol =
    "V2 (Vur Protocol \xE2\x80\x94 VPQX3DH + Triple Ratchet + Ascon-AEAD128)";

[[nodiscard]] asio::awaitable<CommandAnswer> session_status(CommandCall& call);
[[nodiscard]] asio::awaitable<CommandAnswer> list_sessions(CommandCall& call);
[[nodiscard]] asio::awaitable<CommandAnswer> remove_session(CommandCall& call);

// One peer's status and its removal on the thread that received the call, when the store is
// free at once (see InlineBody).
[[nodiscard]] std::optional<CommandAnswer> session_status_now(CommandCall& call);
[[nodiscard]] std::optional<CommandAnswer> remove_session_now(CommandCall& call);

}  // namespace vur_rovu::desktop
