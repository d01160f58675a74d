// Byte scans a vector at a time.
//
// A block of input is scanned once, when it is read, into bitmaps that tell
// where the bytes of interest lie (bit i of word w for byte 64 × w + i). The
// scans are written once, over a 64-byte Chunk: plainly, with SSE2, which
// every x86-64 processor has, and with AVX2, chosen at run time where the
// processor has it.

#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define LISTINGS_REWRITE_SSE2 1
#include <immintrin.h>
#if defined(__x86_64__) && defined(__ELF__)
#define LISTINGS_REWRITE_AVX2 1
#define LISTINGS_REWRITE_TARGET_AVX2 __attribute__((target("avx2")))
#endif
#endif

#if defined(__GNUC__) || defined(__clang__)
#define LISTINGS_REWRITE_ALWAYS_INLINE [[gnu::always_inline]] inline
#else
#define LISTINGS_REWRITE_ALWAYS_INLINE inline
#endif

namespace linefile {

#if defined(LISTINGS_REWRITE_AVX2)
/// Whether the processor runs AVX2, found out once before main runs.
inline const bool processorHasAvx2 = [] {
  __builtin_cpu_init();  // may run before the runtime's own constructors
  return __builtin_cpu_supports("avx2") != 0;
}();

/// Whether the scans use AVX2; tests turn it off to run the SSE2 ones on a
/// processor that has both.
inline bool scanWithAvx2 = processorHasAvx2;
#endif

/// True when the scans use AVX2: the processor runs it and this build has
/// scans for it.
inline bool useAvx2() {
#if defined(LISTINGS_REWRITE_AVX2)
  return scanWithAvx2;
#else
  return false;
#endif
}

/// Bytes a scan may read past the end of what it scans: whole Chunks, and a
/// Chunk that begins one byte further on.
inline constexpr std::size_t scanOverrun = 64;

/// 64 bytes, one bit each in the answers. Every type below has
/// `equal(a, b)`: bit i is set where byte i is `a` or `b`.
struct PlainChunk {
  const char* at;
  explicit PlainChunk(const char* bytes) : at(bytes) {}
  std::uint64_t equal(char a, char b) const {
    std::uint64_t bits = 0;
    for (unsigned i = 0; i < 64; ++i) bits |= std::uint64_t{at[i] == a || at[i] == b} << i;
    return bits;
  }
};

#if defined(LISTINGS_REWRITE_SSE2)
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
#endif

#if defined(LISTINGS_REWRITE_AVX2)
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
#endif

/// The Chunk that every processor this build runs on has.
#if defined(LISTINGS_REWRITE_SSE2)
using BaseChunk = Sse2Chunk;
#else
using BaseChunk = PlainChunk;
#endif

/// Words of a bitmap for `size` bytes and the bit after them.
inline constexpr std::size_t bitmapWords(std::size_t size) { return size / 64 + 1; }

/// The first bit at or after `from` that is set in `bits`; one must be.
inline std::size_t nextSetBit(const std::uint64_t* bits, std::size_t from) {
  std::size_t word = from / 64;
  std::uint64_t rest = bits[word] >> (from % 64);
  if (rest != 0) return from + static_cast<std::size_t>(__builtin_ctzll(rest));
  do {
    rest = bits[++word];
  } while (rest == 0);
  return word * 64 + static_cast<std::size_t>(__builtin_ctzll(rest));
}

/// Sets word w of `bits` to `chunkBits(bytes + 64 × w)`, for each Chunk that
/// begins before `size`. (`chunkBits` carries the target of its caller, so
/// that a Chunk needing AVX2 is inlined there.)
template <typename ChunkBits>
LISTINGS_REWRITE_ALWAYS_INLINE void indexBlock(const char* bytes, std::size_t size, std::uint64_t* bits,
                                               ChunkBits chunkBits) {
  for (std::size_t word = 0; word * 64 < size; ++word) bits[word] = chunkBits(bytes + word * 64);
}

}  // namespace linefile
