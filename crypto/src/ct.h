// Constant-time tools of the engine. Under valgrind's memcheck, bytes marked secret count as
// undefined, so any branch or memory address computed from them is reported; the code
// declassifies the few values that are public by design (ρ, the tag verdict, rejection
// outcomes, a published signature). Outside valgrind an annotation costs a few instructions;
// without the memcheck header, nothing.
#pragma once

#include <cstddef>

#if defined(__has_include)
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define VUR_ROVU_MEMCHECK 1
#endif
#endif

namespace vur_rovu::crypto::ct {

inline void mark_secret([[maybe_unused]] const void* data, [[maybe_unused]] std::size_t size) {
#ifdef VUR_ROVU_MEMCHECK
  (void)VALGRIND_MAKE_MEM_UNDEFINED(data, size);
#endif
}

inline void declassify([[maybe_unused]] const void* data, [[maybe_unused]] std::size_t size) {
#ifdef VUR_ROVU_MEMCHECK
  (void)VALGRIND_MAKE_MEM_DEFINED(data, size);
#endif
}

// A secret-derived value that may be published, e.g. whether a signing attempt is rejected.
template <class T>
[[nodiscard]] T declassified(T value) {
  declassify(&value, sizeof value);
  return value;
}

// Hides a value's origin from the optimiser, so that it cannot turn a mask computed from a
// secret back into a branch (or rewrite a chosen instruction sequence); costs no instruction.
template <class T>
[[nodiscard]] [[gnu::always_inline]] inline T value_barrier(T value) noexcept {
  __asm__("" : "+r"(value));
  return value;
}

}  // namespace vur_rovu::crypto::ct
