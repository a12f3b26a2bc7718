/*
 * Writes a last message to standard error with raw write calls and then aborts; write_all retries
 * after EINTR and after partial writes and silently stops on any other error, so abort is always
 * reached.
 */
#include "vur_rovu/desktop/fatal.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace vur_rovu::desktop {
namespace {

void write_all(std::string_view text) noexcept {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void fatal(std::string_view text) noexcept {
  write_all(text);
  write_all("\n");
  std::abort();
}

void fatal(std::string_view message, std::string_view error) noexcept {
  write_all(message);
  write_all(": ");
  write_all(error);
  write_all("\n");
  std::abort();
}

}  // namespace vur_rovu::desktop
