#include "vur_rovu/shell/plugins/fs_scope.hpp"

#include <filesystem>
#include <system_error>

namespace vur_rovu::shell::plugins {

std::optional<std::string> resolve_path(std::string_view path) {
  std::error_code error;
  const std::filesystem::path resolved =
      std::filesystem::canonical(std::filesystem::path(path), error);
  if (error) return std::nullopt;
  return resolved.string();
}

void FsScope::allow_file(std::string_view path) {
  if (path.empty() || path.front() != '/') return;
  auto resolved = resolve_path(path);
  if (!resolved) return;
  std::lock_guard<std::mutex> hold(mutex_);
  files_.insert(std::move(*resolved));
}

Result<std::string> FsScope::check(std::string_view path) const {
  auto forbidden = [&] { return fail(std::string(kForbiddenPathPrefix) + std::string(path)); };
  // Relative paths would depend on the process's working folder; the page has no use for them.
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) {
    return forbidden();
  }
  auto resolved = resolve_path(path);
  if (!resolved) return forbidden();
  std::lock_guard<std::mutex> hold(mutex_);
  if (files_.find(*resolved) == files_.end()) return forbidden();
  return *resolved;
}

}  // namespace vur_rovu::shell::plugins
