/*
 * Checks the Base64 functions against the RFC 4648 vectors, round-trips every length from 0 to 64
 * bytes, and pins the exact message and precedence of each kind of malformed text, in both the
 * canonical and the unused-bits-ignored modes.
 */
#include "vur_rovu/base/base64.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vur_rovu::base {
namespace {

// Byte view of a text, so string literals can stand for the expected byte strings.
std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64, EncodesWithPaddingRfc4648Vectors) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(base64_encode(bytes_of(plain)), encoded) << plain;
    const auto decoded = base64_decode(encoded);
    ASSERT_TRUE(decoded.has_value()) << encoded;
    EXPECT_EQ(*decoded, bytes_of(plain)) << encoded;
  }
  // 0xFB 0xFF 0xBF split into the indices 62, 63, 62, 63, which tests the last two alphabet
  // symbols in both directions.
  const std::vector<std::uint8_t> high = {0xFB, 0xFF, 0xBF};
  EXPECT_EQ(base64_encode(high), "+/+/");
  EXPECT_EQ(base64_decode("+/+/").value(), high);
  // The single byte 0x02 becomes the bits 000000 100000, so indices 0 and 32 ("Ag"), which tests
  // where a lone byte's low bits land.
  EXPECT_EQ(base64_encode(std::vector<std::uint8_t>{2}), "Ag==");
}

TEST(Base64, RoundTripsEveryLengthUpTo64) {
  std::vector<std::uint8_t> data;
  // The byte is appended after the checks, so pass n tests exactly n bytes; n * 37 + 11 is cast
  // down modulo 256 to vary the values.
  for (int n = 0; n <= 64; ++n) {
    const std::string text = base64_encode(data);
    EXPECT_EQ(text.size() % 4, 0U) << n;
    EXPECT_EQ(base64_decode(text).value(), data) << n;
    data.push_back(static_cast<std::uint8_t>(n * 37 + 11));
  }
}

TEST(Base64, RejectsEverythingButTheCanonicalForm) {
  // The cases cover each error kind and their order: "Zm9vY===" fails on length rather than
  // padding, and "Zg==Zg==" fails on its inner "=" as a symbol.
  const std::pair<const char*, const char*> cases[] = {
      {"Zm9vYg", "Invalid padding"},
      {"Zm8", "Invalid padding"},
      {"Zm9v=", "Invalid padding"},
      {"Zg=", "Invalid padding"},
      {"Zg===", "Invalid padding"},
      {"=", "Invalid padding"},
      {"====", "Invalid padding"},
      {"Z", "Invalid input length: 1"},
      {"Zm9vY", "Invalid input length: 5"},
      {"Zm9vY===", "Invalid input length: 5"},
      {"Zm 9v", "Invalid symbol 32, offset 2."},
      {"Zm9v\n", "Invalid symbol 10, offset 4."},
      {"Zm-_", "Invalid symbol 45, offset 2."},
      {"Zg==Zg==", "Invalid symbol 61, offset 2."},
      {"Z=g=", "Invalid symbol 61, offset 1."},
      {"\xc3\xa9", "Invalid symbol 195, offset 0."},
      {"Zh==", "Invalid last symbol 104, offset 1."},
      {"Zm9=", "Invalid last symbol 57, offset 2."},
      {"AB==", "Invalid last symbol 66, offset 1."},
  };
  for (const auto& [text, message] : cases) {
    // Goes through the text wrapper so that the messages themselves are pinned, not only the
    // kinds.
    const auto decoded = base64_decode_text(text);
    ASSERT_FALSE(decoded.has_value()) << text;
    EXPECT_EQ(decoded.error(), message) << text;
  }
}

// The IPC gate takes byte bodies with the unused bits ignored: it refuses what the canonical
// decoder refuses except a last symbol with bits set, which it decodes with those bits dropped.
TEST(Base64, IgnoringUnusedBitsRefusesOnlyTheOtherFaults) {
  struct Case {
    const char* text;
    std::optional<std::string> decoded;  // empty: refused
  };
  const Case cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zh==", "f"},
      {"Zm9=", "fo"},
      {"AB==", std::string(1, '\0')},
      {"Zm9v", "foo"},
      {"Zm9vYg", std::nullopt},
      {"Zm8", std::nullopt},
      {"Zm9v=", std::nullopt},
      {"Zg=", std::nullopt},
      {"Zg===", std::nullopt},
      {"====", std::nullopt},
      {"Z", std::nullopt},
      {"Zm9vY===", std::nullopt},
      {"Zm 9v", std::nullopt},
      {"Zm-_", std::nullopt},
      {"Zg==Zg==", std::nullopt},
      {"Z=g=", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto decoded = base64_decode(c.text, UnusedBits::kIgnored);
    if (!c.decoded) {
      ASSERT_FALSE(decoded.has_value()) << c.text;
      // A refusal must match the canonical decoder's error field for field, offset and symbol
      // included.
      EXPECT_EQ(decoded.error(), base64_decode(c.text).error()) << c.text;
      continue;
    }
    ASSERT_TRUE(decoded.has_value()) << c.text;
    EXPECT_EQ(*decoded, bytes_of(*c.decoded)) << c.text;
  }
}

}  // namespace
}  // namespace vur_rovu::base
