#include "vur_rovu/shell/caller_text.hpp"

namespace vur_rovu::shell {
namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U; }

}  // namespace

std::string caller_text_prefix(std::string_view text) {
  if (text.size() <= kCallerTextPrefixBytes) return std::string(text);
  std::size_t end = kCallerTextPrefixBytes;
  // Back off to the start of the sequence the cut falls into (at most three bytes).
  for (int i = 0; i < 3 && end > 0 && is_continuation(text[end]); ++i) --end;
  std::string out(text.substr(0, end));
  out += "...";
  return out;
}

std::string quoted_caller_text(std::string_view text) {
  std::string out = caller_text_prefix(text);
  if (text.size() > kCallerTextPrefixBytes) {
    out += " (";
    out += std::to_string(text.size());
    out += " bytes)";
  }
  return out;
}

}  // namespace vur_rovu::shell
