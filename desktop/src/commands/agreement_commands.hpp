#pragma once

#include "vur_rovu/desktop/command_frame.hpp"

namespace vur_rovu::desktop {

// Runs the key agreement as the initiator against `theirBundle` with the stored identity and
// answers the shared secret with the initial message for the peer. Stores nothing.
[[nodiscard]] asio::awaitable<CommandAnswer> vpqx3dh_initiate(CommandCall& call);

}  // namespace vur_rovu::desktop
