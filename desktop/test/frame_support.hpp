#pragma once

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <optional>

#include "vur_rovu/desktop/command_frame.hpp"

namespace vur_rovu::desktop::testing {

// Runs one command body to its end on a private io_context, as the router's task would.
inline CommandAnswer run_body(CommandBody body, std::string_view command,
                              const shell::InvokeBody& payload,
                              const shell::StateRegistry* states) {
  asio::io_context io;
  std::optional<CommandAnswer> answer;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        CommandCall call(command, payload, states);
        answer = co_await body(call);
      },
      asio::detached);
  io.run();
  return std::move(*answer);
}

inline shell::StateRegistry registry_with_state() {
  shell::StateRegistry states;
  states.manage(std::make_shared<AppState>());
  return states;
}

}  // namespace vur_rovu::desktop::testing
