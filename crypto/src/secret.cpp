#include "vur_rovu/secret.h"

#include "ct.h"

namespace vur_rovu::crypto {

bool ct_equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept {
  if (a.size() != b.size()) return false;
  std::uint32_t diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<std::uint32_t>(a[i] ^ b[i]);
  // Collapse to 0/1 without a branch on the accumulated difference.
  diff = ct::value_barrier(diff);
  return ((diff - 1U) >> 31) == 1U;
}

}  // namespace vur_rovu::crypto
