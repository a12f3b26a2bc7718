#pragma once

#include <string_view>

#include "vur_rovu/desktop/command_frame.hpp"
#include "vur_rovu/shell/invocation.hpp"

namespace vur_rovu::desktop {

// The table row whose name equals `name` byte for byte, or null. Allocates nothing: the
// candidates are chosen by length, then compared.
[[nodiscard]] const CommandEntry* find_command(std::string_view name) noexcept;

// The application's invoke handler. For a registered command it answers at once through the
// command's inline body when that can, else moves the invocation into a new task on the shared
// runtime, and returns true; otherwise it returns false and leaves the invocation to the
// framework, which answers "Command {} not found".
[[nodiscard]] bool command_router(shell::Invocation&& invocation);

}  // namespace vur_rovu::desktop
