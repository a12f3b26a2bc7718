#include "identity_commands.hpp"

#include "../records/records.hpp"
#include "vur_rovu/desktop/log.hpp"

namespace vur_rovu::desktop {

asio::awaitable<CommandAnswer> generate_keypair(CommandCall& call) {
  const auto state = call.state();
  // Generation and encoding happen before the lock: the slot is held only for the swap.
  auto pair = crypto::HybridIdentityKeyPair::generate();
  if (!pair) co_return fail(pair.error().to_string());
  Json answer = write_identity_keypair(*pair);
  {
    auto slot = co_await state->identity.lock();
    // Destroying the old pair first wipes its secrets before the new one moves in.
    slot->reset();
    slot->emplace(std::move(*pair));
    log_info("Generated hybrid identity keypair");
  }
  co_return answer;
}

asio::awaitable<CommandAnswer> generate_signed_prekey(CommandCall& call) {
  const auto state = call.state();
  const auto prekey_id = call.u32("prekeyId");
  if (!prekey_id) co_return fail(prekey_id.error());
  Json answer;
  {
    auto slot = co_await state->identity.lock();
    if (!slot->has_value()) co_return fail(std::string(kNoIdentityKeypair));
    auto prekey = (*slot)->generate_signed_prekey(*prekey_id);
    if (!prekey) co_return fail(prekey.error().to_string());
    answer = write_signed_prekey(*prekey);
    // The prekey record (and its secret) is released here, still under the lock.
  }
  co_return answer;
}

}  // namespace vur_rovu::desktop
