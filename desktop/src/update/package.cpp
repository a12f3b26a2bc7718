/*
 * Installs an update package: a ustar archive is unpacked into a hidden staging folder beside the
 * install folder, which is then swapped with it in one rename. Each header must carry the ustar
 * magic, a matching checksum and octal size and mode fields. Entry names must be relative paths
 * without dot parts, and only folders and regular files are accepted. Files are created fresh with
 * permission bits only. The staging folder is removed on any failure, and after the swap it holds
 * the previous version and is removed too.
 */
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "vur_rovu/desktop/update.hpp"

namespace vur_rovu::desktop {
namespace {

namespace fs = std::filesystem;
// ustar archives are sequences of 512-byte blocks: one header block per entry, with its data
// padded up to the next block boundary.
constexpr std::size_t kBlock = 512;

// Callers pass in the errno they saved, giving messages such as the path followed by the system's
// error text.
std::string errno_text(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

// An octal header field; nullopt when it holds anything but octal digits, blanks or NULs.
std::optional<std::uint64_t> octal(std::string_view field) {
  // Leading blanks and NULs are skipped; the first blank or NUL after a digit ends the number. For
  // 0000644 followed by a NUL, the digits give 6*64+4*8+4 = 420. The 2^60 bound, checked before
  // each digit, keeps value*8+7 inside 64 bits.
  std::uint64_t value = 0;
  bool digits = false;
  for (char c : field) {
    if (c == '\0' || c == ' ') {
      if (digits) break;
      continue;
    }
    if (c < '0' || c > '7' || value > (std::uint64_t{1} << 60)) return std::nullopt;
    value = value * 8 + static_cast<std::uint64_t>(c - '0');
    digits = true;
  }
  // An all-blank field is refused rather than read as zero.
  if (!digits) return std::nullopt;
  return value;
}

// Cuts a fixed-width header field at its first NUL; a field that fills its whole width has none
// and is kept whole.
std::string_view field(std::string_view block, std::size_t offset, std::size_t len) {
  std::string_view f = block.substr(offset, len);
  if (auto nul = f.find('\0'); nul != std::string_view::npos) f = f.substr(0, nul);
  return f;
}

// A relative path with no "..", no empty part and no leading "/"; "./" prefixes are dropped.
std::optional<fs::path> safe_path(std::string name) {
  while (name.starts_with("./")) name.erase(0, 2);
  while (name.ends_with('/')) name.pop_back();
  // Checked after trimming, so a bare "./" or "/" trims to nothing and is refused. Example:
  // "./a/b/" becomes a/b, while "a//b" and "a/../b" are refused at their empty or ".." part.
  if (name.empty() || name.front() == '/') return std::nullopt;
  fs::path out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = name.find('/', start);
    const std::string part =
        name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    out /= part;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return out;
}

shell::Result<void> write_file(const fs::path& path, std::string_view bytes, mode_t mode) {
  // O_EXCL makes any existing file, such as an earlier entry with the same name, fail instead of
  // being overwritten; O_NOFOLLOW refuses a symlink as the last path part.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return shell::fail(errno_text("cannot write " + path.string(), errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // An interrupted write is retried; a zero-byte write counts as an error so the loop cannot
    // spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = errno;
      ::close(fd);
      return shell::fail(errno_text("cannot write " + path.string(), error));
    }
    done += static_cast<std::size_t>(n);
  }
  // Data is synced before close so the files are on disk before the folder is swapped in.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    return shell::fail(errno_text("cannot write " + path.string(), errno));
  }
  return {};
}

// Regular files and folders only: links, devices and the like are refused, so nothing written
// can point outside `root`.
shell::Result<void> unpack_ustar(std::string_view archive, const fs::path& root) {
  std::size_t pos = 0;
  std::size_t entries = 0;
  for (;;) {
    // pos never passes archive.size(), which is checked after each body, so this subtraction
    // cannot wrap; an archive that ends without a zero block counts as truncated.
    if (archive.size() - pos < kBlock) return shell::fail("package archive is truncated");
    const std::string_view block = archive.substr(pos, kBlock);
    pos += kBlock;
    // A single all-zero block ends the archive; nothing after it, including the usual second zero
    // block, is read.
    if (block.find_first_not_of('\0') == std::string_view::npos) break;  // end of archive

    // The magic at offset 257 is required, so older tar headers without it are refused.
    if (!block.substr(257, 5).starts_with("ustar")) return shell::fail("package is not a tar");
    const auto sum = octal(block.substr(148, 8));
    std::uint64_t actual = 0;
    // The checksum is the sum of all 512 header bytes as unsigned values, with the 8 checksum
    // bytes (offsets 148 to 155) counted as spaces, 0x20 each.
    for (std::size_t i = 0; i < kBlock; ++i) {
      actual += (i >= 148 && i < 156) ? 0x20u : static_cast<unsigned char>(block[i]);
    }
    if (!sum || *sum != actual) return shell::fail("package archive header is damaged");
    const auto size = octal(block.substr(124, 12));
    const auto mode = octal(block.substr(100, 8));
    if (!size || !mode) return shell::fail("package archive header is damaged");
    std::string name(field(block, 0, 100));
    const std::string prefix(field(block, 345, 155));
    // ustar splits long names: the prefix field at offset 345 is joined in front of the name with
    // a slash.
    if (!prefix.empty()) name = prefix + "/" + name;
    const char type = block[156];

    if (*size > archive.size() - pos) return shell::fail("package archive is truncated");
    const std::string_view body = archive.substr(pos, static_cast<std::size_t>(*size));
    // Moves past the body rounded up to whole blocks: a 1000-byte file takes 1024 bytes, an empty
    // one none.
    pos += static_cast<std::size_t>((*size + kBlock - 1) / kBlock * kBlock);
    if (pos > archive.size()) return shell::fail("package archive is truncated");

    // Entries naming the archive root itself are skipped and not counted.
    if (name == "." || name == "./") continue;  // the folder itself
    const auto rel = safe_path(name);
    if (!rel) return shell::fail("package entry with an unsafe path: " + name);
    const fs::path target = root / *rel;
    // Permission bits only: no set-id or sticky bits from the archive.
    const auto perms = static_cast<mode_t>(*mode & 0777);
    std::error_code error;
    // Type '5' is a folder; the owner's read, write and search bits are always added so later
    // entries can be written into it.
    if (type == '5') {
      fs::create_directories(target, error);
      if (error) return shell::fail("cannot create " + target.string() + ": " + error.message());
      ::chmod(target.c_str(), perms | S_IRWXU);
    } else if (type == '0' || type == '\0') {
      // For regular files ('0', or NUL in older archives) the parent folders are created first,
      // since an archive need not list folders before their files.
      fs::create_directories(target.parent_path(), error);
      if (error) return shell::fail("cannot create " + target.string() + ": " + error.message());
      if (auto written = write_file(target, body, perms); !written) return written;
    } else {
      return shell::fail("package entry of an unsupported type: " + name);
    }
    // Only folders and files are counted, so an archive holding just the root entry counts as
    // empty.
    ++entries;
  }
  if (entries == 0) return shell::fail("package archive is empty");
  return {};
}

}  // namespace

shell::Result<void> install_package(std::string_view archive, const fs::path& install_dir) {
  std::error_code error;
  // weakly_canonical resolves symlinks, so the swap replaces the real folder, and the staging
  // folder goes into its real parent.
  const fs::path target = fs::weakly_canonical(install_dir, error);
  if (error || !fs::is_directory(target)) {
    return shell::fail("install folder not found: " + install_dir.string());
  }
  // The old folder's mode is read now and later copied onto the staging folder, which mkdtemp
  // creates with owner-only access.
  struct stat old_info {};
  if (::stat(target.c_str(), &old_info) != 0) {
    return shell::fail(errno_text("cannot read " + target.string(), errno));
  }

  // The new folder is built beside the old one, on the same file system, so one rename swaps.
  std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".update-"))
                            .string() + "XXXXXX";
  // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable, NUL-terminated buffer.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    return shell::fail(errno_text("cannot write to " + target.parent_path().string(), errno));
  }
  const fs::path staging(buffer.data());
  // Removal errors land in the shared error_code and are not reported.
  auto discard = [&] { fs::remove_all(staging, error); };

  if (auto unpacked = unpack_ustar(archive, staging); !unpacked) {
    discard();
    return unpacked;
  }
  ::chmod(staging.c_str(), old_info.st_mode & 07777);
  // RENAME_EXCHANGE swaps both paths at once, so the install folder is never missing; it needs
  // both paths to exist, which they do at this point.
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
    const int why = errno;
    discard();
    return shell::fail(errno_text("cannot move the update into place", why));
  }
  discard();  // now holds the previous version
  return {};
}

}  // namespace vur_rovu::desktop
