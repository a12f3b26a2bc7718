#pragma once

#include <sys/types.h>

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "vur_rovu/shell/result.hpp"

namespace vur_rovu::shell::plugins {

inline constexpr std::string_view kForbiddenPathPrefix = "forbidden path: ";

// An open file descriptor, closed when it goes.
class OpenFile {
 public:
  explicit OpenFile(int fd) noexcept : fd_(fd) {}
  OpenFile(OpenFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OpenFile& operator=(OpenFile&& other) noexcept;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile();

  [[nodiscard]] int fd() const noexcept { return fd_; }

 private:
  int fd_ = -1;
};

// The files the page may read: empty at start, grown by the files the user picks in the open
// dialog. A grant names the picked path and the file it named then, which the scope keeps open
// (without reading it) so that its inode stays taken: no later file can have the same device
// and inode while the grant lasts. A read must name the picked path exactly; the path is
// opened first and what was opened is compared with the kept file, so whatever a link, a "..",
// or a folder swapped in the meantime makes the path name, only the picked file is ever read.
// Once the path names no file or another file, the grant ends: the file must be picked again.
// Thread-safe.
class FsScope {
 public:
  // Grants kept at once; a further pick ends the oldest.
  static constexpr std::size_t kMaxGrants = 64;

  FsScope() = default;
  FsScope(const FsScope&) = delete;
  FsScope& operator=(const FsScope&) = delete;

  // Grants the regular file `path` names (an absolute path, links followed); anything else
  // adds nothing.
  void allow_file(std::string_view path);

  // Opens the absolute `path` for reading when it is a picked path that still names the file
  // it named at the pick; otherwise "forbidden path: " + the path (a long one cut short).
  [[nodiscard]] Result<OpenFile> open_picked(std::string_view path);

 private:
  struct Grant {
    std::string path;
    OpenFile kept;  // O_PATH: holds the inode, reads nothing
  };
  std::mutex mutex_;
  std::deque<Grant> grants_;  // oldest first
};

}  // namespace vur_rovu::shell::plugins
