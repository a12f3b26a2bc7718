#include "vur_rovu/shell/plugins/fs_scope.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
  // O_PATH opens without reading and without blocking on a pipe; the stat is of what it opened.
  const int fd = ::open(std::string(path).c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return;
  OpenFile kept(fd);
  struct stat info {};
  if (::fstat(kept.fd(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  std::lock_guard<std::mutex> hold(mutex_);
  std::erase_if(grants_, [&](const Grant& grant) { return grant.path == path; });
  if (grants_.size() >= kMaxGrants) grants_.pop_front();
  grants_.push_back(Grant{std::string(path), std::move(kept)});
}

Result<OpenFile> FsScope::open_picked(std::string_view path) {
  auto forbidden = [&] {
    return fail(std::string(kForbiddenPathPrefix) + quoted_caller_text(path));
  };
  if (!acceptable(path)) return forbidden();
  std::lock_guard<std::mutex> hold(mutex_);
  auto grant =
      std::find_if(grants_.begin(), grants_.end(), [&](const Grant& g) { return g.path == path; });
  if (grant == grants_.end()) return forbidden();
  struct stat picked {};
  if (::fstat(grant->kept.fd(), &picked) != 0) return forbidden();
  // Non-blocking, so that a path naming a pipe or a device cannot hold the thread, and never
  // the controlling terminal. What was opened is checked by its descriptor: no name is looked
  // up again after the check.
  int fd = -1;
  do {
    fd = ::open(grant->path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Gone, or its folder with it: the grant ends. Other failures (no descriptors left, a
    // permission taken away) leave it for a later try.
    if (errno == ENOENT || errno == ENOTDIR) grants_.erase(grant);
    return forbidden();
  }
  OpenFile file(fd);
  struct stat info {};
  if (::fstat(file.fd(), &info) != 0) return forbidden();
  if (!S_ISREG(info.st_mode) || info.st_dev != picked.st_dev || info.st_ino != picked.st_ino) {
    grants_.erase(grant);  // the path names another file now
    return forbidden();
  }
  return file;
}

}  // namespace vur_rovu::shell::plugins
