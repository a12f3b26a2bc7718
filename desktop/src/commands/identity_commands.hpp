#pragma once

#include "vur_rovu/desktop/command_frame.hpp"

namespace vur_rovu::desktop {

inline constexpr std::string_view kNoIdentityKeypair = "No identity keypair generated";

// Makes a new identity key pair, keeps it in the identity slot (replacing any earlier one)
// and answers all eight of its keys, secrets included.
[[nodiscard]] asio::awaitable<CommandAnswer> generate_keypair(CommandCall& call);
// Makes a signed prekey from the stored key pair; keeps nothing.
[[nodiscard]] asio::awaitable<CommandAnswer> generate_signed_prekey(CommandCall& call);

}  // namespace vur_rovu::desktop
