#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "vur_rovu/shell/result.hpp"

namespace vur_rovu::shell::plugins {

inline constexpr std::string_view kForbiddenPathPrefix = "forbidden path: ";

// The files the page may read: empty at start, grown by the files the user picks in the
// open dialog. Paths are compared after resolution (symbolic links, "." and ".."), so a link
// or a detour through ".." reaches only what its target is. Thread-safe.
class FsScope {
 public:
  // Adds the file `path` resolves to; a path that does not resolve adds nothing.
  void allow_file(std::string_view path);

  // The resolved path when `path` is absolute, resolves and lands on an allowed file;
  // otherwise "forbidden path: " + path.
  [[nodiscard]] Result<std::string> check(std::string_view path) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> files_;
};

// The path with symbolic links, "." and ".." resolved; nothing when it does not exist.
[[nodiscard]] std::optional<std::string> resolve_path(std::string_view path);

}  // namespace vur_rovu::shell::plugins
