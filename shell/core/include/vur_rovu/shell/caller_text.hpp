#pragma once

// Text that a caller sent (a command name, a path, a link, a URL, a peer id) comes back in
// error texts and log lines only as a short prefix, so a huge argument is never echoed whole.

#include <cstddef>
#include <string>
#include <string_view>

namespace vur_rovu::shell {

// Caller text up to this many bytes is quoted whole.
inline constexpr std::size_t kCallerTextPrefixBytes = 200;

// `text` itself when it has at most kCallerTextPrefixBytes bytes; otherwise its first bytes (at
// most that many, never ending inside a UTF-8 sequence) followed by "...".
[[nodiscard]] std::string caller_text_prefix(std::string_view text);

// The same, and after a cut the whole length: "https://aaa... (40000 bytes)".
[[nodiscard]] std::string quoted_caller_text(std::string_view text);

}  // namespace vur_rovu::shell
