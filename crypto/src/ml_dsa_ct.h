// Annotations for the constant-time check: under valgrind's memcheck, bytes marked secret are
// treated as undefined, so any branch or memory address computed from them is reported. The
// code declassifies the few values that are public by design (rho, rejection outcomes, the
// published signature). Outside valgrind each annotation costs a handful of instructions,
// and nothing at all where the memcheck header is missing.
#pragma once

#include <cstddef>

#if defined(__has_include)
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define VUR_ROVU_ML_DSA_MEMCHECK 1
#endif
#endif

namespace vur_rovu::crypto::ml_dsa::ct {

inline void mark_secret([[maybe_unused]] const void* data, [[maybe_unused]] std::size_t size) {
#ifdef VUR_ROVU_ML_DSA_MEMCHECK
  (void)VALGRIND_MAKE_MEM_UNDEFINED(data, size);
#endif
}

inline void declassify([[maybe_unused]] const void* data, [[maybe_unused]] std::size_t size) {
#ifdef VUR_ROVU_ML_DSA_MEMCHECK
  (void)VALGRIND_MAKE_MEM_DEFINED(data, size);
#endif
}

// A secret-derived value that may be published, e.g. whether a signing attempt is rejected.
template <class T>
[[nodiscard]] T declassified(T value) {
  declassify(&value, sizeof value);
  return value;
}

}  // namespace vur_rovu::crypto::ml_dsa::ct
