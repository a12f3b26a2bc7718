#pragma once

#include <string_view>

namespace vur_rovu::shell {

// The application's one required window: the gate admits calls only from it, navigation
// stays at the own origin in it, and it is created first.
inline constexpr std::string_view kMainWindowLabel = "main";

}  // namespace vur_rovu::shell
