#include "vur_rovu/secret.h"

#include <cstring>

namespace vur_rovu::crypto {

void secure_wipe(void* data, std::size_t size) noexcept {
  if (data == nullptr || size == 0) return;
  std::memset(data, 0, size);
  // The barrier makes the stores observable, so they cannot be dropped as dead.
  __asm__ __volatile__("" : : "r"(data) : "memory");
}

bool ct_equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept {
  if (a.size() != b.size()) return false;
  std::uint32_t diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<std::uint32_t>(a[i] ^ b[i]);
  // Collapse to 0/1 without a branch on the accumulated difference.
  __asm__("" : "+r"(diff));
  return ((diff - 1U) >> 31) == 1U;
}

}  // namespace vur_rovu::crypto
