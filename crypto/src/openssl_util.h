// Small helpers shared by the OpenSSL wrappers. Internal to the engine.
#pragma once

namespace vur_rovu::crypto::ossl {

// OpenSSL failing on valid input means memory exhaustion or a broken library; there is no
// sensible way on, so the process ends with a message, as for the random source.
[[noreturn]] void fail(const char* what) noexcept;

}  // namespace vur_rovu::crypto::ossl
