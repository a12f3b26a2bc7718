// Annotations for the constant-time check of the core primitives: under valgrind's memcheck,
// bytes marked secret count as undefined, so any branch or memory address computed from them
// is reported. The code declassifies the few values that are public by design (ρ, the tag
// verdict). Outside valgrind an annotation costs a few instructions; without the memcheck
// header, nothing.
#pragma once

#include <cstddef>

#if defined(__has_include)
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define VUR_ROVU_CORE_MEMCHECK 1
#endif
#endif

namespace vur_rovu::crypto::ct {

inline void mark_secret([[maybe_unused]] const void* data, [[maybe_unused]] std::size_t size) {
#ifdef VUR_ROVU_CORE_MEMCHECK
  (void)VALGRIND_MAKE_MEM_UNDEFINED(data, size);
#endif
}

inline void declassify([[maybe_unused]] const void* data, [[maybe_unused]] std::size_t size) {
#ifdef VUR_ROVU_CORE_MEMCHECK
  (void)VALGRIND_MAKE_MEM_DEFINED(data, size);
#endif
}

}  // namespace vur_rovu::crypto::ct
