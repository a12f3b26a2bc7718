/*
 * Grants commands to windows by label pattern. A command key is admitted when it is not denied and
 * one of its grants matches the window label, with local-only grants also requiring a local call.
 * The first matching grant in insertion order supplies the returned context, and a deny overrides
 * every grant.
 */
#include "vur_rovu/shell/permission.hpp"

#include "vur_rovu/shell/caller_text.hpp"

namespace vur_rovu::shell {

// Only "?" (one character) and "*" (any run, including none) are special, with no escape. Example:
// "main-*" matches "main-2" and "main-"; "m?in" matches "main" but not "mn".
bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative match with one backtrack point for the last "*".
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      // After a mismatch, the last star swallows one more text character and matching resumes just
      // after it.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Stars left at the pattern's end were skipped as matching the empty remainder, so "*" matches
  // "".
  return p == pattern.size();
}

void PermissionSet::allow(std::string command_key, PermissionGrant grant) {
  allowed_[std::move(command_key)].push_back(std::move(grant));
}

void PermissionSet::deny(std::string command_key) { denied_[std::move(command_key)] = true; }

std::optional<PermissionContext> PermissionSet::admit(std::string_view command_key,
                                                      std::string_view window_label,
                                                      bool local) const {
  if (denied_.find(command_key) != denied_.end()) return std::nullopt;
  const auto it = allowed_.find(command_key);
  if (it == allowed_.end()) return std::nullopt;
  for (const PermissionGrant& grant : it->second) {
    if (grant.local_only && !local) continue;
    if (!glob_match(grant.window_pattern, window_label)) continue;
    return PermissionContext{std::string(command_key), grant.window_pattern, local};
  }
  return std::nullopt;
}

std::string PermissionSet::refusal_text(std::string_view command_key) {
  std::string text = "Command ";
  text += quoted_caller_text(command_key);
  text += " not allowed by ACL";
  return text;
}

}  // namespace vur_rovu::shell
