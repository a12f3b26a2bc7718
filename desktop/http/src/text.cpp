/*
 * Byte-level helpers for HTTP text: a UTF-8 check, ASCII case mapping that also turns a few
 * Unicode forms into ASCII letters, and a test for field-name tokens.
 */
#include "text.hpp"

#include <algorithm>

#include "vur_rovu/desktop/utf8.hpp"

namespace vur_rovu::desktop::http {
bool is_valid_utf8(std::string_view bytes) { return !check_utf8(bytes).has_value(); }

std::string ascii_upper_unicode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= 'a' && c <= 'z') {
      out.push_back(static_cast<char>(c - 'a' + 'A'));
    } else if (text.substr(i, 2) == "\xC5\xBF") {  // U+017F
      out.push_back('S');
      ++i;
    } else if (text.substr(i, 2) == "\xC4\xB1") {  // U+0131
      out.push_back('I');
      ++i;
    } else if (text.substr(i, 3) == "\xEF\xAC\x85" || text.substr(i, 3) == "\xEF\xAC\x86") {
      out.append("ST");  // U+FB05, U+FB06
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool is_token(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // The empty string is not a token. Each byte must be an ASCII letter, a digit or one of these
    // symbols, so any byte of 0x80 or above fails.
    if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace vur_rovu::desktop::http
