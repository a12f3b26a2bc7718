/*
 * Checks UTF-8 under strict rules (no overlong forms, no surrogates, nothing above U+10FFFF) and
 * converts or escapes byte strings. step_at judges one sequence. check_utf8 walks sequence by
 * sequence and reports the first failure as a Utf8Error: where the valid prefix ends, plus either
 * how many bytes are bad or that the input stopped mid-sequence. utf8_lossy builds on check_utf8
 * to replace bad parts. append_escaped uses utf8_sequence_length to render text for logs and
 * failure messages, escaping control characters and stray bytes.
 */
#include "vur_rovu/desktop/utf8.hpp"

#include <algorithm>
#include <cstdio>

namespace vur_rovu::desktop {
namespace {

bool is_continuation(std::uint8_t b) { return (b & 0xC0U) == 0x80U; }

// Result of looking at one sequence: its length when valid, else how many bytes are known
// to be bad (`bad`), or that the input ended inside it (`incomplete`).
struct Step {
  std::size_t length = 0;
  std::size_t bad = 0;
  bool incomplete = false;
};

// Reads p[0] unconditionally, so left must be at least 1. Only the second byte has a
// lead-dependent range; later bytes need only be continuation bytes. For E2 82 41, the width is 3
// and 82 is in range, but 41 is not a continuation byte, so the result is bad = 2.
Step step_at(const std::uint8_t* p, std::size_t left) {
  const std::uint8_t b0 = p[0];
  if (b0 < 0x80U) return {1, 0, false};
  std::size_t width = 0;
  std::uint8_t lo = 0x80U;  // allowed range of the second byte
  std::uint8_t hi = 0xBFU;
  if (b0 >= 0xC2U && b0 <= 0xDFU) {
    width = 2;
  } else if (b0 >= 0xE0U && b0 <= 0xEFU) {
    width = 3;
    if (b0 == 0xE0U) lo = 0xA0U;  // no overlong forms
    if (b0 == 0xEDU) hi = 0x9FU;  // no surrogates
  } else if (b0 >= 0xF0U && b0 <= 0xF4U) {
    width = 4;
    if (b0 == 0xF0U) lo = 0x90U;
    if (b0 == 0xF4U) hi = 0x8FU;  // nothing above U+10FFFF
  } else {
    // Lone continuation bytes (0x80 to 0xBF), the overlong-only leads 0xC0 and 0xC1, and 0xF5 and
    // above are rejected as one bad byte.
    return {0, 1, false};
  }
  // "Incomplete" is reported only when the input ends before any wrong byte has been seen.
  if (left < 2) return {0, 0, true};
  if (p[1] < lo || p[1] > hi) return {0, 1, false};
  for (std::size_t i = 2; i < width; ++i) {
    if (left <= i) return {0, 0, true};
    if (!is_continuation(p[i])) return {0, i, false};
  }
  return {width, 0, false};
}

}  // namespace

std::string Utf8Error::text() const {
  if (error_len) {
    return "invalid utf-8 sequence of " + std::to_string(*error_len) + " bytes from index " +
           std::to_string(valid_up_to);
  }
  return "incomplete utf-8 byte sequence from index " + std::to_string(valid_up_to);
}

// Empty input is valid. On failure, valid_up_to is the index of the first failing sequence.
std::optional<Utf8Error> check_utf8(std::span<const std::uint8_t> bytes) noexcept {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Step s = step_at(bytes.data() + i, bytes.size() - i);
    if (s.length == 0) {
      if (s.incomplete) return Utf8Error{i, std::nullopt};
      return Utf8Error{i, s.bad};
    }
    i += s.length;
  }
  return std::nullopt;
}

std::optional<Utf8Error> check_utf8(std::string_view bytes) noexcept {
  return check_utf8(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

tl::expected<std::string, std::string> utf8_to_string(std::span<const std::uint8_t> bytes) {
  if (auto err = check_utf8(bytes)) return tl::unexpected(err->text());
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Each round appends the valid prefix and one replacement sequence, then skips the bad bytes. An
// incomplete tail has no error_len, so the whole remainder is skipped and gets a single
// replacement. For example, "a", 0xFF, "b" becomes "a", replacement, "b".
std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const auto error = check_utf8(bytes);
    if (!error) {
      out.append(bytes);
      break;
    }
    out.append(bytes.substr(0, error->valid_up_to));
    out.append("\xEF\xBF\xBD");
    bytes.remove_prefix(
        std::min(bytes.size(), error->valid_up_to + error->error_len.value_or(bytes.size())));
  }
  return out;
}

// Returns 0 for an invalid or cut-off sequence, which append_escaped treats as one bad byte.
std::size_t utf8_sequence_length(std::string_view bytes) noexcept {
  const Step s = step_at(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return s.length;
}

void append_escaped(std::string& out, std::string_view text, bool escape_quote) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t len = utf8_sequence_length(text.substr(i));
    char buf[16];
    if (len == 0) {
      std::snprintf(buf, sizeof buf, "\\x{%02x}", c);
      out += buf;
      ++i;
      continue;
    }
    // Only one- and two-byte sequences hold control characters (C1 is U+0080 to U+009F).
    std::uint32_t cp = c;
    if (len == 2) cp = ((c & 0x1FU) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3FU);
    if (cp == '\\') {
      out += "\\\\";
    } else if (escape_quote && cp == '"') {
      out += "\\\"";
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (len <= 2 && (cp < 0x20U || (cp >= 0x7FU && cp <= 0x9FU))) {
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
      out += buf;
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
}

}  // namespace vur_rovu::desktop
