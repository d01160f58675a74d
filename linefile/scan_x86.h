// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// The x86 Chunks: SSE2, which every x86-64 processor has and the 32-bit x86
// builds take as given, and AVX2, whose code is built for a processor that may
// lack it and is run only where it is present.

#pragma once

#include <cstdint>

#include <immintrin.h>

#define LISTINGS_REWRITE_TARGET_AVX2 __attribute__((target("avx2")))

namespace linefile {

struct Sse2Chunk {
  __m128i part[4];
  LISTINGS_REWRITE_ALWAYS_INLINE explicit Sse2Chunk(const char* bytes) {
    for (unsigned i = 0; i < 4; ++i) part[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * i));
  }
  LISTINGS_REWRITE_ALWAYS_INLINE std::uint64_t equal(char a, char b) const {
    std::uint64_t bits = 0;
    for (unsigned i = 0; i < 4; ++i) {
      __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(part[i], _mm_set1_epi8(a)), _mm_cmpeq_epi8(part[i], _mm_set1_epi8(b)));
      bits |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(hits))} << (16 * i);
    }
    return bits;
  }
};

struct Avx2Chunk {
  __m256i low, high;
  LISTINGS_REWRITE_ALWAYS_INLINE LISTINGS_REWRITE_TARGET_AVX2 explicit Avx2Chunk(const char* bytes)
      : low(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes))),
        high(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32))) {}
  LISTINGS_REWRITE_ALWAYS_INLINE LISTINGS_REWRITE_TARGET_AVX2 std::uint64_t equal(char a, char b) const {
    const __m256i first = _mm256_set1_epi8(a);
    const __m256i second = _mm256_set1_epi8(b);
    auto half = [&](__m256i part) LISTINGS_REWRITE_TARGET_AVX2 {
      __m256i hits = _mm256_or_si256(_mm256_cmpeq_epi8(part, first), _mm256_cmpeq_epi8(part, second));
      return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(hits))};
    };
    return half(low) | half(high) << 32;
  }
};

/// Whether the processor runs AVX2. May be asked before main runs.
inline bool processorHasAvx2() {
  __builtin_cpu_init();  // may run before the runtime's own constructors
  return __builtin_cpu_supports("avx2") != 0;
}

}  // namespace linefile
