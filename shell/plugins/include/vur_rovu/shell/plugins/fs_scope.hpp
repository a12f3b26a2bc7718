#pragma once

#include <sys/types.h>

#include <mutex>
#include <set>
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
// dialog. A pick records the file itself (its device and inode, links followed), not its name,
// and a read opens the path first and then checks what it opened: whatever a link, a "..", or
// a folder swapped in the meantime makes the path name, only a picked file is ever read.
// Thread-safe.
class FsScope {
 public:
  // Records the regular file `path` names (an absolute path); anything else adds nothing.
  void allow_file(std::string_view path);

  // Opens the absolute `path` for reading when it names a picked file; otherwise
  // "forbidden path: " + the path (a long one cut short).
  [[nodiscard]] Result<OpenFile> open_picked(std::string_view path) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::pair<dev_t, ino_t>> files_;
};

}  // namespace vur_rovu::shell::plugins
