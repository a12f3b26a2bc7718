/*
 * Supplies random bytes through a per-thread, replaceable source. current_random_source returns
 * the source installed by the innermost live ScopedRandomSource on this thread, otherwise a shared
 * getentropy-based source. Each scope saves and restores the previous pointer, so scopes must end
 * in reverse order. random_bytes aborts on failure, while try_random_bytes returns an error.
 */
#include "vur_rovu/random.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vur_rovu::crypto {
namespace {

// getentropy refuses requests above this size.
constexpr std::size_t kGetentropyMax = 256;

// Installing a source on one thread leaves other threads on their own source.
thread_local RandomSource* installed_source = nullptr;

}  // namespace

tl::expected<void, std::string> OsRandomSource::fill(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    // Requests are split into chunks. For example, 600 bytes are drawn as 256, 256, then 88.
    const std::size_t n = std::min(out.size(), kGetentropyMax);
    if (::getentropy(out.data(), n) != 0) {
      const int err = errno;
      return tl::unexpected(std::string(std::strerror(err)) + " (os error " + std::to_string(err) +
                            ")");
    }
    out = out.subspan(n);
  }
  return {};
}

void ScriptedRandomSource::append(std::span<const std::uint8_t> bytes) {
  script_.insert(script_.end(), bytes.begin(), bytes.end());
}

tl::expected<void, std::string> ScriptedRandomSource::fill(std::span<std::uint8_t> out) {
  // Every request size is recorded, including requests that fail.
  draws_.push_back(out.size());
  // A set failure fails every draw. An exhausted script copies nothing and leaves pos_ unchanged.
  if (!failure_.empty()) return tl::unexpected(failure_);
  if (remaining() < out.size()) return tl::unexpected(std::string("scripted source exhausted"));
  std::copy_n(script_.begin() + static_cast<std::ptrdiff_t>(pos_), out.size(), out.begin());
  pos_ += out.size();
  return {};
}

RandomSource& current_random_source() noexcept {
  // Built on first use and shared by every thread with no installed source.
  static OsRandomSource os_source;
  return installed_source != nullptr ? *installed_source : os_source;
}

ScopedRandomSource::ScopedRandomSource(RandomSource& source) noexcept
    : previous_(installed_source) {
  installed_source = &source;
}

ScopedRandomSource::~ScopedRandomSource() { installed_source = previous_; }

void random_bytes(std::span<std::uint8_t> out) noexcept {
  auto drawn = current_random_source().fill(out);
  if (!drawn) {
    std::fprintf(stderr, "getrandom failed: %s\n", drawn.error().c_str());
    std::abort();
  }
}

Status try_random_bytes(std::span<std::uint8_t> out) {
  auto drawn = current_random_source().fill(out);
  if (!drawn) return tl::unexpected(Error::crypto("getrandom failed: " + drawn.error()));
  return {};
}

}  // namespace vur_rovu::crypto
