#pragma once

#include <cstddef>
#include <span>

namespace vur_rovu::desktop::http {

// PEM text of the public root certificates compiled into the executable; the only trust
// anchors the HTTP client uses.
[[nodiscard]] std::span<const unsigned char> builtin_root_certificates();
[[nodiscard]] std::size_t builtin_root_certificate_count();

}  // namespace vur_rovu::desktop::http
