#pragma once

// Small text helpers shared by the record reader and the HTTP client.

#include <string>
#include <string_view>

#include "vur_rovu/desktop/utf8.hpp"

namespace vur_rovu::desktop::http {

using desktop::utf8_lossy;
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// Upper-cases with the full Unicode mapping as far as it can produce ASCII letters: ASCII
// letters, U+017F (long s -> S), U+0131 (dotless i -> I) and the ligatures U+FB05/U+FB06
// (-> ST). Every other character is kept, which is enough to compare with ASCII method names.
[[nodiscard]] std::string ascii_upper_unicode(std::string_view text);

// An RFC 9110 token (a valid field name).
[[nodiscard]] bool is_token(std::string_view text);

[[nodiscard]] std::string ascii_lower(std::string_view text);

}  // namespace vur_rovu::desktop::http
