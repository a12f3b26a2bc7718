#pragma once

#include <string>
#include <string_view>

#include "vur_rovu/desktop/command_frame.hpp"

namespace vur_rovu::desktop {

inline constexpr std::string_view kNoSessionForPeer = "No session for peer: ";

// Open a peer's session (replacing any earlier one) as initiator or responder.
[[nodiscard]] asio::awaitable<CommandAnswer> init_ratchet_alice(CommandCall& call);
[[nodiscard]] asio::awaitable<CommandAnswer> init_ratchet_bob(CommandCall& call);
// Encrypt and decrypt one message under a peer's stored session, in place.
[[nodiscard]] asio::awaitable<CommandAnswer> encrypt_message(CommandCall& call);
[[nodiscard]] asio::awaitable<CommandAnswer> decrypt_message(CommandCall& call);

}  // namespace vur_rovu::desktop
