#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "vur_rovu/desktop/command_frame.hpp"

namespace vur_rovu::desktop {

inline constexpr std::string_view kNoSessionForPeer = "No session for peer: ";
// Device ids are short (the service's are UUIDs); a longer one would only fill the store and
// every answer that lists it.
inline constexpr std::size_t kPeerDeviceIdMaxBytes = 256;

// The `peerDeviceId` argument, refused past kPeerDeviceIdMaxBytes with
// "peerDeviceId too long: {n} bytes (at most 256)".
[[nodiscard]] ArgResult<std::string> peer_device_id(const CommandCall& call);

// "No session for peer: " and the id (a long one cut short).
[[nodiscard]] std::string no_session_text(std::string_view peer);

// Open a peer's session (replacing any earlier one) as initiator or responder.
[[nodiscard]] asio::awaitable<CommandAnswer> init_ratchet_alice(CommandCall& call);
[[nodiscard]] asio::awaitable<CommandAnswer> init_ratchet_bob(CommandCall& call);
// Encrypt and decrypt one message under a peer's stored session, in place.
[[nodiscard]] asio::awaitable<CommandAnswer> encrypt_message(CommandCall& call);
[[nodiscard]] asio::awaitable<CommandAnswer> decrypt_message(CommandCall& call);

}  // namespace vur_rovu::desktop
