#pragma once

#include "vur_rovu/desktop/command_frame.hpp"

namespace vur_rovu::desktop {

// `api_proxy`: one HTTP request on behalf of the page (the client lives in desktop/http).
[[nodiscard]] asio::awaitable<CommandAnswer> api_proxy(CommandCall& call);

}  // namespace vur_rovu::desktop
