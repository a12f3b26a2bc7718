// Protocol versions and the versioned wire message: one version byte, then an opaque payload.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "vur_rovu/errors.h"

namespace vur_rovu::crypto {

// Ordered by wire byte; negotiation relies on V1 < V2.
enum class ProtocolVersion : std::uint8_t {
  V1 = 1,  // the classical protocol; nothing of it is implemented here
  V2 = 2,  // VPQX3DH, Triple Ratchet, Ascon-AEAD128
};

[[nodiscard]] constexpr std::uint8_t to_wire_byte(ProtocolVersion v) noexcept {
  return static_cast<std::uint8_t>(v);
}

[[nodiscard]] constexpr bool is_post_quantum(ProtocolVersion v) noexcept {
  return v == ProtocolVersion::V2;
}

// "V1" or "V2".
[[nodiscard]] std::string_view display_name(ProtocolVersion v) noexcept;

// 1 -> V1, 2 -> V2; anything else is Protocol "Unknown protocol version: <n>".
[[nodiscard]] Result<ProtocolVersion> protocol_version_from_byte(std::uint8_t value);

// The wire form: version byte followed by the payload, nothing else.
[[nodiscard]] std::vector<std::uint8_t> wrap_versioned(ProtocolVersion version,
                                                       std::span<const std::uint8_t> payload);

struct VersionedMessage {
  ProtocolVersion version;
  std::vector<std::uint8_t> payload;

  // Fails with Protocol "Empty versioned message" or "Unknown protocol version: <byte 0>";
  // the payload is copied and never looked at.
  [[nodiscard]] static Result<VersionedMessage> from_wire(std::span<const std::uint8_t> input);
  [[nodiscard]] std::vector<std::uint8_t> to_wire() const {
    return wrap_versioned(version, payload);
  }

  friend bool operator==(const VersionedMessage&, const VersionedMessage&) = default;
};

}  // namespace vur_rovu::crypto
