/*
 * Answers the voice commands with an error on every path. start_voice_call first checks peerId and
 * the optional profile, so argument errors take precedence over the longer detail text. The other
 * two fail at once with the shorter text.
 */
#include "voice_commands.hpp"

namespace vur_rovu::desktop {

// These asserts pin the byte lengths of both texts.
static_assert(kVoiceUnavailable.size() == 53);
static_assert(kVoiceUnavailableDetail.size() == 138);

CommandAnswer start_voice_call(CommandCall& call) {
  [[maybe_unused]] const auto state = call.state();
  if (auto peer_id = call.text("peerId"); !peer_id) return fail(std::move(peer_id.error()));
  if (auto profile = call.optional_text("profile"); !profile) {
    return fail(std::move(profile.error()));
  }
  return fail(std::string(kVoiceUnavailableDetail));
}

CommandAnswer end_voice_call(CommandCall& call) {
  [[maybe_unused]] const auto state = call.state();
  return fail(std::string(kVoiceUnavailable));
}

CommandAnswer toggle_mute(CommandCall& call) {
  [[maybe_unused]] const auto state = call.state();
  return fail(std::string(kVoiceUnavailable));
}

}  // namespace vur_rovu::desktop
