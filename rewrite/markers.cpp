// The search for the drop rule's markers, in one pass over a Line.
//
// Both markers begin with '<'; "<channel id=" has '=' 11 bytes after it and
// "<display-name" has 'e' 12 bytes after it. A vector of positions at a time
// is tested for that pair of bytes, and only the rare position that passes
// is compared with the markers whole.

#include "rewrite/markers.h"

#include <cstring>

#include "linefile/vector_scan.h"

namespace rewrite {
namespace {

// The bytes beyond a position that the test looks at.
constexpr std::size_t reach = 12;
static_assert(channelMarker[reach - 1] == '=' && displayNameMarker[reach] == 'e');

// Adds the markers that begin at `at` to `found`; true once both are found.
inline bool matchAt(const char* at, const char* end, Markers& found) {
  auto left = static_cast<std::size_t>(end - at);
  if (left >= channelMarker.size() && std::memcmp(at, channelMarker.data(), channelMarker.size()) == 0) {
    found.channel = true;
  } else if (left >= displayNameMarker.size() &&
             std::memcmp(at, displayNameMarker.data(), displayNameMarker.size()) == 0) {
    found.displayName = true;
  }
  return found.channel && found.displayName;
}

// Compares the markers at each position from `begin` up to `last` whose bit
// is set in `hits` (bit 0 for `begin`).
inline bool matchEach(unsigned hits, const char* begin, const char* last, const char* end, Markers& found) {
  for (; hits != 0; hits &= hits - 1) {
    const char* at = begin + __builtin_ctz(hits);
    if (at > last) return true;
    if (matchAt(at, end, found)) return true;
  }
  return false;
}

Markers findPlain(const char* begin, const char* end) {
  Markers found;
  for (const char* p = begin; p + channelMarker.size() <= end; ++p) {
    if (*p == '<' && matchAt(p, end, found)) break;
  }
  return found;
}

#if defined(LISTINGS_REWRITE_SSE2)
inline __m128i load16(const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
inline __m128i same16(__m128i bytes, char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); }
inline unsigned mask16(__m128i bits) { return static_cast<unsigned>(_mm_movemask_epi8(bits)); }

// Positions at..at+15 that may start a marker; reads up to at + 16 + reach.
inline unsigned candidates16(const char* at) {
  __m128i open = same16(load16(at), '<');
  __m128i close = _mm_or_si128(same16(load16(at + reach - 1), '='), same16(load16(at + reach), 'e'));
  return mask16(_mm_and_si128(open, close));
}

// Lines of at least 16 bytes.
Markers findSse2(const char* begin, const char* end) {
  Markers found;
  const char* last = end - channelMarker.size();  // the last position a marker fits at
  auto size = static_cast<std::size_t>(end - begin);
  if (size < 16 + reach) {
    // One vector holds every position a marker fits at; look for '<' alone.
    matchEach(mask16(same16(load16(begin), '<')), begin, last, end, found);
    return found;
  }
  // Vectors from the start, then one that ends where the test's reach ends
  // with the Line, less the positions seen before; the test cannot reach
  // past the last position, which is looked at on its own.
  const char* p = begin;
  for (; p + 16 + reach <= end; p += 16) {
    if (matchEach(candidates16(p), p, last, end, found)) return found;
  }
  const char* tail = end - 16 - reach;
  if (p < last && matchEach(candidates16(tail) >> (p - tail), p, last, end, found)) return found;
  if (*last == '<') matchAt(last, end, found);
  return found;
}
#endif

#if defined(LISTINGS_REWRITE_AVX2)
LISTINGS_REWRITE_TARGET_AVX2 inline __m256i same32(const char* at, char c) {
  return _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), _mm256_set1_epi8(c));
}

// As candidates16, for 32 positions.
LISTINGS_REWRITE_TARGET_AVX2 inline unsigned candidates32(const char* at) {
  __m256i close = _mm256_or_si256(same32(at + reach - 1, '='), same32(at + reach, 'e'));
  return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(same32(at, '<'), close)));
}

// Lines of at least 32 + reach bytes; as findSse2.
LISTINGS_REWRITE_TARGET_AVX2 Markers findAvx2(const char* begin, const char* end) {
  Markers found;
  const char* last = end - channelMarker.size();
  const char* p = begin;
  for (; p + 32 + reach <= end; p += 32) {
    if (matchEach(candidates32(p), p, last, end, found)) return found;
  }
  const char* tail = end - 32 - reach;
  if (p < last && matchEach(candidates32(tail) >> (p - tail), p, last, end, found)) return found;
  if (*last == '<') matchAt(last, end, found);
  return found;
}
#endif

}  // namespace

Markers findMarkers(std::string_view line) {
  const char* begin = line.data();
  const char* end = begin + line.size();
#if defined(LISTINGS_REWRITE_AVX2)
  if (line.size() >= 32 + reach && linefile::useAvx2()) return findAvx2(begin, end);
#endif
#if defined(LISTINGS_REWRITE_SSE2)
  if (line.size() >= 16) return findSse2(begin, end);
#endif
  return findPlain(begin, end);
}

}  // namespace rewrite
