#pragma once

#include "vur_rovu/desktop/command_frame.hpp"

namespace vur_rovu::desktop {

// The native side has no audio engine: the three voice commands decode their arguments and
// always refuse.
inline constexpr std::string_view kVoiceUnavailable =
    "Voice calls are not yet available in the desktop app.";
inline constexpr std::string_view kVoiceUnavailableDetail =
    "Voice calls are not yet available in the desktop app. The audio engine requires a "
    "dedicated thread architecture that is under development.";

[[nodiscard]] CommandAnswer start_voice_call(CommandCall& call);
[[nodiscard]] CommandAnswer end_voice_call(CommandCall& call);
[[nodiscard]] CommandAnswer toggle_mute(CommandCall& call);

}  // namespace vur_rovu::desktop
