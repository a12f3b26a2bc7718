#pragma once

#include "vur_rovu/desktop/command_frame.hpp"

namespace vur_rovu::desktop {

// Protocol versions without any cryptography; none of these takes the state.
[[nodiscard]] asio::awaitable<CommandAnswer> negotiate_version(CommandCall& call);
[[nodiscard]] asio::awaitable<CommandAnswer> wrap_versioned_message(CommandCall& call);
[[nodiscard]] asio::awaitable<CommandAnswer> parse_versioned_message(CommandCall& call);
// Constant answers; they never suspend (see PlainBody).
[[nodiscard]] CommandAnswer get_crypto_version(CommandCall& call);
[[nodiscard]] CommandAnswer is_post_quantum(CommandCall& call);

}  // namespace vur_rovu::desktop
