#pragma once

#include <string_view>

namespace vur_rovu::desktop {

// Ends the process at once: the text goes to standard error, then the process aborts without
// unwinding or clean-up. Callable from any thread.
[[noreturn]] void fatal(std::string_view text) noexcept;

// The same with "{message}: {error}".
[[noreturn]] void fatal(std::string_view message, std::string_view error) noexcept;

}  // namespace vur_rovu::desktop
