#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace vur_rovu::desktop {

// Where a byte string stops being UTF-8. `error_len` is the length of the invalid sequence
// (1 to 3); it is absent when the input ends inside a sequence.
struct Utf8Error {
  std::size_t valid_up_to = 0;
  std::optional<std::size_t> error_len;

  // "invalid utf-8 sequence of {} bytes from index {}" or
  // "incomplete utf-8 byte sequence from index {}".
  [[nodiscard]] std::string text() const;
  friend bool operator==(const Utf8Error&, const Utf8Error&) = default;
};

// Checks the bytes as UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
[[nodiscard]] std::optional<Utf8Error> check_utf8(std::span<const std::uint8_t> bytes) noexcept;
[[nodiscard]] std::optional<Utf8Error> check_utf8(std::string_view bytes) noexcept;

// The bytes as text, or the error's text.
[[nodiscard]] tl::expected<std::string, std::string> utf8_to_string(
    std::span<const std::uint8_t> bytes);

// The bytes as UTF-8 text with every invalid sequence (each maximal invalid part) replaced by
// U+FFFD; an incomplete sequence at the end is replaced as a whole.
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

// Length of the valid sequence at the start of `bytes` (1 to 4), or 0 when the sequence there
// is invalid or incomplete. `bytes` must not be empty.
[[nodiscard]] std::size_t utf8_sequence_length(std::string_view bytes) noexcept;

// Appends `text` so that it cannot break out of a line or a quoted value: control characters
// (C0, DEL, C1) become \n, \r, \t or \u{1b}, a backslash is doubled, bytes that are not UTF-8
// become \x{ff}, and with `escape_quote` a double quote becomes \".
void append_escaped(std::string& out, std::string_view text, bool escape_quote);

}  // namespace vur_rovu::desktop
