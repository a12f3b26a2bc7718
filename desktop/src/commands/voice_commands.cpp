#include "voice_commands.hpp"

namespace vur_rovu::desktop {

static_assert(kVoiceUnavailable.size() == 53);
static_assert(kVoiceUnavailableDetail.size() == 138);

asio::awaitable<CommandAnswer> start_voice_call(CommandCall& call) {
  [[maybe_unused]] const auto state = call.state();
  if (auto peer_id = call.text("peerId"); !peer_id) co_return fail(std::move(peer_id.error()));
  if (auto profile = call.optional_text("profile"); !profile) {
    co_return fail(std::move(profile.error()));
  }
  co_return fail(std::string(kVoiceUnavailableDetail));
}

asio::awaitable<CommandAnswer> end_voice_call(CommandCall& call) {
  [[maybe_unused]] const auto state = call.state();
  co_return fail(std::string(kVoiceUnavailable));
}

asio::awaitable<CommandAnswer> toggle_mute(CommandCall& call) {
  [[maybe_unused]] const auto state = call.state();
  co_return fail(std::string(kVoiceUnavailable));
}

}  // namespace vur_rovu::desktop
