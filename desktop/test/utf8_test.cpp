/*
 * Tests the UTF-8 checks: check_utf8 gives no value for valid text, or an error whose text names
 * the bad sequence's length and starting index, or that the input ends inside a sequence.
 * utf8_to_string applies the same check to a byte vector, and utf8_lossy replaces the invalid
 * parts with the replacement sequence r.
 */
#include "vur_rovu/desktop/utf8.hpp"

#include <gtest/gtest.h>

namespace vur_rovu::desktop {
namespace {

TEST(Utf8, AcceptsValidText) {
  for (std::string_view s : {"", "plain", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x94\x92",
                             "\xed\x9f\xbf", "\xf4\x8f\xbf\xbf", "\xef\xbf\xbf"}) {
    EXPECT_FALSE(check_utf8(s).has_value()) << s;
  }
}

// The byte count is how many bytes the rejected sequence spans. In "\xc3\xa9\xf0\x9f(" the first
// two bytes are valid, and the two bytes that began a sequence before "(" give "2 bytes from index
// 2". Input that stops mid-sequence is reported as incomplete instead.
TEST(Utf8, ReportsWhereAndHowTextStopsBeingUtf8) {
  const std::pair<std::string_view, const char*> cases[] = {
      {"\xff", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"ab\x80", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"\xc0\xaf", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xc1\xbf", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xe0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xf0\x8f\xbf\xbf", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xf4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xf5\x80\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"a\xc3(", "invalid utf-8 sequence of 1 bytes from index 1"},
      {"\xe2\x82(", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"\xf0\x9f\x94(", "invalid utf-8 sequence of 3 bytes from index 0"},
      {"\xc3\xa9\xf0\x9f(", "invalid utf-8 sequence of 2 bytes from index 2"},
      {"\xc3", "incomplete utf-8 byte sequence from index 0"},
      {"ab\xe2\x82", "incomplete utf-8 byte sequence from index 2"},
      {"\xf0\x9f\x94", "incomplete utf-8 byte sequence from index 0"},
  };
  for (const auto& [bytes, text] : cases) {
    const auto err = check_utf8(bytes);
    ASSERT_TRUE(err.has_value()) << text;
    EXPECT_EQ(err->text(), text);
  }
  const std::vector<std::uint8_t> ff = {0xFF};
  // The byte-vector form returns the same error text as check_utf8 on the same bytes.
  EXPECT_EQ(utf8_to_string(ff).error(), "invalid utf-8 sequence of 1 bytes from index 0");
  const std::vector<std::uint8_t> ok = {'h', 'i'};
  EXPECT_EQ(utf8_to_string(ok).value(), "hi");
}

// Per the expected outputs, a truncated sequence becomes one r whether text or the end follows,
// while sequences rejected at their first byte become one r for each byte.
TEST(Utf8Lossy, ReplacesEachInvalidSequence) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // The replacement sequence that each invalid run becomes.
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"valid", "caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"lone continuation",
       "a\x80"
       "b",
       "a" + r + "b"},
      {"truncated three-byte at end", "a\xE2\x82", "a" + r},
      {"truncated then ascii", "\xE2\x82z", r + "z"},
      {"overlong", "\xC0\xAF", r + r},
      {"surrogate", "\xED\xA0\x80", r + r + r},
      {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"latin1", "\xE9t\xE9", r + "t" + r},
      {"ff", "\xFF\xFE", r + r},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out) << c.name;
}

}  // namespace
}  // namespace vur_rovu::desktop
