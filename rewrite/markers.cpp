// The search for the drop rule's markers, in one pass over a Line.
//
// Both markers begin with '<', so the pass looks for '<' and compares both
// markers at each one found.

#include "rewrite/markers.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rewrite {
namespace {

// Adds the markers that begin at `at`, which holds a '<'.
void matchAt(const char* at, const char* end, Markers& found) {
  std::size_t left = static_cast<std::size_t>(end - at);
  if (left >= channelMarker.size() && std::memcmp(at, channelMarker.data(), channelMarker.size()) == 0) {
    found.channel = true;
  } else if (left >= displayNameMarker.size() &&
             std::memcmp(at, displayNameMarker.data(), displayNameMarker.size()) == 0) {
    found.displayName = true;
  }
}

}  // namespace

Markers findMarkers(std::string_view line) {
  Markers found;
  // The shorter marker is the channel marker; a Line below its length holds neither.
  if (line.size() < channelMarker.size()) return found;
  const char* p = line.data();
  const char* end = p + line.size();
  // A marker can only begin where there is room for the shorter one.
  const char* lastStart = end - channelMarker.size();
#if defined(__SSE2__)
  const __m128i open = _mm_set1_epi8('<');
  while (p + 16 <= end) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, open)));
    while (hits != 0) {
      const char* at = p + __builtin_ctz(hits);
      if (at > lastStart) return found;
      matchAt(at, end, found);
      if (found.channel && found.displayName) return found;
      hits &= hits - 1;
    }
    p += 16;
  }
#endif
  for (; p <= lastStart; ++p) {
    if (*p == '<') {
      matchAt(p, end, found);
      if (found.channel && found.displayName) return found;
    }
  }
  return found;
}

}  // namespace rewrite
