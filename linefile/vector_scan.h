// Which vector instructions the byte scans of this build may use.
//
// The scans are written for SSE2, which every x86-64 processor has, and once
// more for AVX2, chosen at run time where the processor has it. Elsewhere a
// plain byte loop does the work.

#pragma once

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define LISTINGS_REWRITE_SSE2 1
#include <immintrin.h>
#if defined(__x86_64__) && defined(__ELF__)
#define LISTINGS_REWRITE_AVX2 1
#define LISTINGS_REWRITE_TARGET_AVX2 __attribute__((target("avx2")))
#endif
#endif

namespace linefile {

#if defined(LISTINGS_REWRITE_AVX2)
/// Whether the processor runs AVX2, found out once before main runs.
inline const bool processorHasAvx2 = [] {
  __builtin_cpu_init();  // may run before the runtime's own constructors
  return __builtin_cpu_supports("avx2") != 0;
}();
#endif

/// True when the processor runs AVX2 and this build has scans for it.
inline bool useAvx2() {
#if defined(LISTINGS_REWRITE_AVX2)
  return processorHasAvx2;
#else
  return false;
#endif
}

}  // namespace linefile
