/*
 * Handles protocol-version commands that touch no state. negotiate_version picks the version both
 * sides support, checks it against both sides' minimums, and describes the algorithms behind it.
 * wrap_versioned_message and parse_versioned_message convert between a Base64 payload and the
 * Base64 versioned wire form. The last two commands return constants without reading any argument.
 */
#include "version_commands.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "vur_rovu/base/base64.hpp"
#include "vur_rovu/desktop/log.hpp"
#include "vur_rovu/versions.h"

namespace vur_rovu::desktop {
namespace {

using crypto::ProtocolVersion;

// Our own side: preference order, and the lowest version we accept.
constexpr std::array kOurVersions = {ProtocolVersion::V2, ProtocolVersion::V1};
// The lowest version this side accepts; compared against the negotiated result below.
constexpr ProtocolVersion kOurMinimum = ProtocolVersion::V1;

// Every descriptive field follows the single post-quantum flag, so a version can only map to one
// of these two fixed descriptions.
Json negotiation_result(ProtocolVersion version) {
  const bool pq = crypto::is_post_quantum(version);
  Json out = Json::object();
  out["version"] = crypto::to_wire_byte(version);
  out["is_post_quantum"] = pq;
  out["aead"] = pq ? "Ascon-AEAD128" : "ChaCha20-Poly1305";
  out["kex"] = pq ? "VPQX3DH (X25519 + ML-KEM-768)" : "X3DH (X25519)";
  out["ratchet"] = pq ? "Triple Ratchet" : "Double Ratchet";
  return out;
}

}  // namespace

asio::awaitable<CommandAnswer> negotiate_version(CommandCall& call) {
  const auto their_versions = call.byte_list("theirVersions");
  if (!their_versions) co_return fail(their_versions.error());
  const auto their_minimum_byte = call.u8("theirMinimum");
  if (!their_minimum_byte) co_return fail(their_minimum_byte.error());

  std::vector<ProtocolVersion> theirs;
  // Unknown bytes in theirVersions are dropped without error. An unknown theirMinimum, by
  // contrast, fails the command.
  for (const std::uint8_t byte : *their_versions) {
    if (auto known = crypto::protocol_version_from_byte(byte)) theirs.push_back(*known);
  }
  const auto their_minimum = crypto::protocol_version_from_byte(*their_minimum_byte);
  if (!their_minimum) co_return fail(their_minimum.error().to_string());

  // The result starts at V1 and is raised only to a version both lists contain. If the peer sends
  // only unknown bytes, theirs is empty and V1 stays. That still passes when theirMinimum is V1,
  // because neither minimum then exceeds it.
  ProtocolVersion negotiated = ProtocolVersion::V1;
  for (const ProtocolVersion ours : kOurVersions) {
    if (std::find(theirs.begin(), theirs.end(), ours) != theirs.end() && ours > negotiated) {
      negotiated = ours;
    }
  }
  // The refusal names all three values, so a caller can see which side's minimum was not met.
  if (kOurMinimum > negotiated || *their_minimum > negotiated) {
    co_return fail(crypto::Error::protocol(
                       "No compatible protocol version: ours min=" +
                       std::string(crypto::display_name(kOurMinimum)) +
                       ", theirs min=" + std::string(crypto::display_name(*their_minimum)) +
                       ", negotiated=" + std::string(crypto::display_name(negotiated)))
                       .to_string());
  }
  log_info("Protocol version negotiated", {{"version", crypto::to_wire_byte(negotiated)},
                                           {"pq", crypto::is_post_quantum(negotiated)}});
  co_return negotiation_result(negotiated);
}

asio::awaitable<CommandAnswer> wrap_versioned_message(CommandCall& call) {
  const auto version_byte = call.u8("version");
  if (!version_byte) co_return fail(version_byte.error());
  const auto payload_b64 = call.text("payloadB64");
  if (!payload_b64) co_return fail(payload_b64.error());
  // The version is checked before the payload is decoded.
  const auto version = crypto::protocol_version_from_byte(*version_byte);
  if (!version) co_return fail(version.error().to_string());
  const auto payload = base::base64_decode_text(*payload_b64);
  if (!payload) co_return fail(payload.error());
  // Answers the wrapped wire bytes as Base64.
  co_return Json(base::base64_encode(crypto::wrap_versioned(*version, *payload)));
}

asio::awaitable<CommandAnswer> parse_versioned_message(CommandCall& call) {
  const auto wire_b64 = call.text("wireB64");
  if (!wire_b64) co_return fail(wire_b64.error());
  const auto wire = base::base64_decode_text(*wire_b64);
  if (!wire) co_return fail(wire.error());
  // The wire form's version byte is parsed by from_wire, and an unknown one fails here. The
  // payload is re-encoded as Base64 in the answer.
  const auto message = crypto::VersionedMessage::from_wire(*wire);
  if (!message) co_return fail(message.error().to_string());
  Json out = Json::object();
  out["is_post_quantum"] = crypto::is_post_quantum(message->version);
  out["payload"] = base::base64_encode(message->payload);
  out["version"] = crypto::to_wire_byte(message->version);
  co_return out;
}

// Constant answers that read no argument; the command table also runs them inline.
CommandAnswer get_crypto_version(CommandCall& /*call*/) { return Json("Vur Protocol V2"); }

CommandAnswer is_post_quantum(CommandCall& /*call*/) { return Json(true); }

}  // namespace vur_rovu::desktop
