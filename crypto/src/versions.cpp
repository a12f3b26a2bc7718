/*
 * Maps protocol versions to and from the one-byte wire prefix, and builds and splits messages
 * carrying that prefix.
 */
#include "vur_rovu/versions.h"

#include <string>

namespace vur_rovu::crypto {

std::string_view display_name(ProtocolVersion v) noexcept {
  // Every value other than V1 displays as "V2".
  return v == ProtocolVersion::V1 ? "V1" : "V2";
}

Result<ProtocolVersion> protocol_version_from_byte(std::uint8_t value) {
  // Only bytes 1 and 2 are accepted. A byte such as 0 or 3 gives a protocol error that names it.
  switch (value) {
    case 1:
      return ProtocolVersion::V1;
    case 2:
      return ProtocolVersion::V2;
    default:
      return tl::unexpected(Error::protocol("Unknown protocol version: " + std::to_string(value)));
  }
}

std::vector<std::uint8_t> wrap_versioned(ProtocolVersion version,
                                         std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> wire;
  wire.reserve(payload.size() + 1);
  // The result is the version byte followed by the payload, so a 10-byte payload becomes 11 bytes.
  wire.push_back(to_wire_byte(version));
  wire.insert(wire.end(), payload.begin(), payload.end());
  return wire;
}

Result<VersionedMessage> VersionedMessage::from_wire(std::span<const std::uint8_t> input) {
  if (input.empty()) return tl::unexpected(Error::protocol("Empty versioned message"));
  auto version = protocol_version_from_byte(input[0]);
  if (!version) return tl::unexpected(std::move(version).error());
  // The payload is copied without its prefix, and a lone version byte yields an empty payload.
  return VersionedMessage{*version, {input.begin() + 1, input.end()}};
}

}  // namespace vur_rovu::crypto
