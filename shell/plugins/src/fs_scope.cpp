#include "vur_rovu/shell/plugins/fs_scope.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "vur_rovu/shell/caller_text.hpp"

namespace vur_rovu::shell::plugins {
namespace {

// Relative paths would depend on the process's working folder; the page has no use for them.
bool acceptable(std::string_view path) {
  return !path.empty() && path.front() == '/' && path.find('\0') == std::string_view::npos;
}

}  // namespace

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

OpenFile::~OpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

void FsScope::allow_file(std::string_view path) {
  if (!acceptable(path)) return;
  struct stat info {};
  if (::stat(std::string(path).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  std::lock_guard<std::mutex> hold(mutex_);
  files_.emplace(info.st_dev, info.st_ino);
}

Result<OpenFile> FsScope::open_picked(std::string_view path) const {
  auto forbidden = [&] {
    return fail(std::string(kForbiddenPathPrefix) + quoted_caller_text(path));
  };
  if (!acceptable(path)) return forbidden();
  // Non-blocking, so that a path naming a pipe or a device cannot hold the thread, and never
  // the controlling terminal. What was opened is checked by its descriptor: no name is looked
  // up again after the check.
  int fd = -1;
  do {
    fd = ::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return forbidden();
  OpenFile file(fd);
  struct stat info {};
  if (::fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode)) return forbidden();
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (files_.find({info.st_dev, info.st_ino}) == files_.end()) return forbidden();
  }
  return file;
}

}  // namespace vur_rovu::shell::plugins
