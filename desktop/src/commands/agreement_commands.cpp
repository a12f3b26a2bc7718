#include "agreement_commands.hpp"

#include "../records/records.hpp"
#include "identity_commands.hpp"
#include "vur_rovu/base/base64.hpp"
#include "vur_rovu/bundle.h"
#include "vur_rovu/desktop/log.hpp"
#include "vur_rovu/vpqx3dh.h"

namespace vur_rovu::desktop {
namespace {

// The engine's bundle from the record, decoding the Base64 fields in their fixed order; the
// first that does not decode answers its text.
tl::expected<crypto::HybridPreKeyBundle, std::string> decode_bundle(
    const SerializedPreKeyBundle& in) {
  crypto::HybridPreKeyBundle out;
  const std::pair<const std::string*, std::vector<std::uint8_t>*> fields[] = {
      {&in.identity_key, &out.identity_key},
      {&in.identity_dh_key, &out.identity_dh_key},
      {&in.pq_identity_key, &out.pq_identity_key},
      {&in.kem_identity_key, &out.kem_identity_key},
      {&in.signed_pre_key.public_key, &out.signed_pre_key.public_key},
      {&in.signed_pre_key.kem_public_key, &out.signed_pre_key.kem_public_key},
      {&in.signed_pre_key.classical_signature, &out.signed_pre_key.classical_signature},
      {&in.signed_pre_key.pq_signature, &out.signed_pre_key.pq_signature},
  };
  for (const auto& [text, bytes] : fields) {
    auto decoded = base::base64_decode_text(*text);
    if (!decoded) return tl::unexpected(std::move(decoded.error()));
    *bytes = std::move(*decoded);
  }
  out.signed_pre_key.id = in.signed_pre_key.id;
  out.signed_pre_key.timestamp = in.signed_pre_key.timestamp;
  if (in.one_time_pre_key) {
    // An undecodable one-time key is handed on empty; the agreement refuses it by length.
    auto key = base::base64_decode(in.one_time_pre_key->public_key);
    out.one_time_pre_key = crypto::OneTimePreKey{
        key ? std::move(*key) : std::vector<std::uint8_t>{}, in.one_time_pre_key->id};
  }
  return out;
}

}  // namespace

asio::awaitable<CommandAnswer> vpqx3dh_initiate(CommandCall& call) {
  const auto state = call.state();
  const auto bundle = call.record("theirBundle", &read_prekey_bundle);
  if (!bundle) co_return fail(bundle.error());
  Json answer;
  {
    // The whole agreement runs under the identity lock.
    auto slot = co_await state->identity.lock();
    if (!slot->has_value()) co_return fail(std::string(kNoIdentityKeypair));
    auto theirs = decode_bundle(*bundle);
    if (!theirs) co_return fail(std::move(theirs.error()));
    auto result = crypto::VPQX3DHSession::initiate(**slot, *theirs);
    if (!result) co_return fail(result.error().to_string());
    log_info("VPQX3DH initiation complete (post-quantum key exchange)");
    answer = write_initiate_result(result->first, result->second);
  }
  co_return answer;
}

}  // namespace vur_rovu::desktop
