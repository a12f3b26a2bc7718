/*
 * Checks the one-byte protocol version prefix. Only bytes 1 and 2 map to V1 and V2; any other byte
 * is a Protocol error that names it in decimal. VersionedMessage splits a wire buffer into that
 * leading byte and the payload, and to_wire and wrap_versioned put the byte back in front. V2 is
 * the version reported as post-quantum, and V1 orders before V2.
 */
#include "vur_rovu/versions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vur_rovu::crypto {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ProtocolVersion, FromByte) {
  EXPECT_EQ(protocol_version_from_byte(1).value(), ProtocolVersion::V1);
  EXPECT_EQ(protocol_version_from_byte(2).value(), ProtocolVersion::V2);
  // The error text prints the byte as a decimal number, so 255 shows as "255" rather than as a
  // character.
  for (int b : {0, 3, 7, 128, 255}) {
    auto v = protocol_version_from_byte(static_cast<std::uint8_t>(b));
    ASSERT_FALSE(v) << b;
    EXPECT_EQ(v.error().to_string(),
              "Protocol error: Unknown protocol version: " + std::to_string(b));
  }
}

TEST(ProtocolVersion, NamesOrderAndPostQuantum) {
  EXPECT_EQ(display_name(ProtocolVersion::V1), "V1");
  EXPECT_EQ(display_name(ProtocolVersion::V2), "V2");
  EXPECT_LT(ProtocolVersion::V1, ProtocolVersion::V2);
  EXPECT_FALSE(is_post_quantum(ProtocolVersion::V1));
  EXPECT_TRUE(is_post_quantum(ProtocolVersion::V2));
}

TEST(VersionedMessage, FromWireCases) {
  struct Case {
    const char* name;
    Bytes wire;
    ProtocolVersion version;
    Bytes payload;
  };
  const std::vector<Case> ok = {
      {"v2 alone", {2}, ProtocolVersion::V2, {}},
      {"v1 with bytes", {1, 0, 255, 9}, ProtocolVersion::V1, {0, 255, 9}},
      {"v2 payload with version-like bytes", {2, 1, 2, 0}, ProtocolVersion::V2, {1, 2, 0}},
  };
  for (const auto& c : ok) {
    auto m = VersionedMessage::from_wire(c.wire);
    ASSERT_TRUE(m) << c.name << ": " << m.error();
    EXPECT_EQ(m->version, c.version) << c.name;
    EXPECT_EQ(m->payload, c.payload) << c.name;
    EXPECT_EQ(m->to_wire(), c.wire) << c.name;
  }

  struct Bad {
    Bytes wire;
    const char* text;
  };
  // Empty input has its own message. Otherwise only the first byte is checked: {3, 2} fails on the
  // 3 although a valid byte follows.
  const std::vector<Bad> bad = {
      {{}, "Protocol error: Empty versioned message"},
      {{0, 5}, "Protocol error: Unknown protocol version: 0"},
      {{255}, "Protocol error: Unknown protocol version: 255"},
      {{3, 2}, "Protocol error: Unknown protocol version: 3"},
  };
  for (const auto& c : bad) {
    auto m = VersionedMessage::from_wire(c.wire);
    ASSERT_FALSE(m) << c.text;
    EXPECT_EQ(m.error().to_string(), c.text);
  }
}

TEST(VersionedMessage, WrapIsOneByteLonger) {
  // A bare version byte with an empty payload is valid output.
  EXPECT_EQ(wrap_versioned(ProtocolVersion::V2, {}), Bytes{2});
  const Bytes payload(1000, 0xAB);
  const Bytes wire = wrap_versioned(ProtocolVersion::V1, payload);
  // The wire form adds one version byte and no length field.
  ASSERT_EQ(wire.size(), payload.size() + 1);
  EXPECT_EQ(wire[0], 1);
  auto back = VersionedMessage::from_wire(wire);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, (VersionedMessage{ProtocolVersion::V1, payload}));
}

}  // namespace
}  // namespace vur_rovu::crypto
