/*
 * Reports an OpenSSL failure on standard error and ends the process.
 */
#include "openssl_util.h"

#include <cstdio>
#include <cstdlib>

namespace vur_rovu::crypto::ossl {

void fail(const char* what) noexcept {
  std::fputs(what, stderr);
  std::fputc('\n', stderr);
  std::abort();
}

}  // namespace vur_rovu::crypto::ossl
