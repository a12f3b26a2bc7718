/*
 * Holds the per-application invoke key: 32 bytes from getrandom, rendered as 64 lowercase hex
 * characters. The key is compared in constant time and overwritten with zeros when moved from or
 * destroyed. The raw bytes are zeroed too before generate returns.
 */
#include "vur_rovu/shell/invoke_key.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace vur_rovu::shell {
namespace {

constexpr std::size_t kKeyBytes = 32;

// Writing through a volatile pointer keeps the compiler from dropping the zeroing as a dead store
// before clear.
void wipe(std::string& text) noexcept {
  volatile char* p = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) p[i] = 0;
  text.clear();
}

}  // namespace

// Differing lengths return at once. For equal lengths, every byte's XOR difference is ORed in, so
// timing depends only on the length, not on where the strings differ.
bool constant_time_equal(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    diff = static_cast<unsigned char>(
        diff | (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i])));
  }
  return diff == 0;
}

InvokeKey InvokeKey::generate() {
  std::array<std::uint8_t, kKeyBytes> raw{};
  std::size_t filled = 0;
  while (filled < raw.size()) {
    // getrandom may return fewer bytes than asked, so filling resumes where it stopped. EINTR is
    // retried; any other error prints a message and aborts the process.
    const ssize_t got = getrandom(raw.data() + filled, raw.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::fputs("unable to read the operating system's random source for the invoke key\n",
                 stderr);
      std::abort();
    }
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(kKeyBytes * 2);
  for (std::uint8_t byte : raw) {
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 0x0f]);
  }
  volatile std::uint8_t* p = raw.data();
  for (std::size_t i = 0; i < raw.size(); ++i) p[i] = 0;
  return InvokeKey(std::move(text));
}

InvokeKey InvokeKey::from_text(std::string text) { return InvokeKey(std::move(text)); }

InvokeKey::InvokeKey(InvokeKey&& other) noexcept : text_(std::move(other.text_)) {
  wipe(other.text_);
}

InvokeKey& InvokeKey::operator=(InvokeKey&& other) noexcept {
  if (this != &other) {
    wipe(text_);
    text_ = std::move(other.text_);
    wipe(other.text_);
  }
  return *this;
}

InvokeKey::~InvokeKey() { wipe(text_); }

bool InvokeKey::matches(std::string_view candidate) const noexcept {
  // An empty key matches nothing, not even an empty candidate.
  return !text_.empty() && constant_time_equal(text_, candidate);
}

}  // namespace vur_rovu::shell
