// The search for the drop rule's markers, in one pass over a Line.
//
// Both markers begin with '<'. A vector of bytes at a time is tested for '<',
// and at each one found the next byte tells at once whether a marker may
// begin there; only then is it compared whole.

#include "rewrite/markers.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "failure/failure.h"
#include "linefile/vector_scan.h"

namespace rewrite {
namespace {

// The second bytes of the markers, next to each other: one comparison tells
// whether a '<' may begin either.
static_assert(displayNameMarker[1] == channelMarker[1] + 1);

inline bool mayBeginMarker(const char* open) {
  return static_cast<unsigned char>(open[1] - channelMarker[1]) <= 1;
}

// Adds the marker that begins at `at`, if one does, to `found`.
inline void matchAt(const char* at, const char* end, Markers& found) {
  auto holds = [&](std::string_view marker) {
    return static_cast<std::size_t>(end - at) >= marker.size() &&
           std::memcmp(at, marker.data(), marker.size()) == 0;
  };
  if (at[1] == channelMarker[1]) {
    if (holds(channelMarker)) found.channel = true;
  } else if (holds(displayNameMarker)) {
    found.displayName = true;
  }
}

// Looks at each position from `begin` up to `last` whose bit is set in `hits`
// (bit 0 for `begin`); true once the last position is passed.
inline bool matchEach(std::uint64_t hits, const char* begin, const char* last, const char* end, Markers& found) {
  for (; hits != 0; hits &= hits - 1) {
    const char* at = begin + __builtin_ctzll(hits);
    if (at > last) return true;
    // Most '<' begin other tags.
    if (mayBeginMarker(at)) [[unlikely]] matchAt(at, end, found);
  }
  return false;
}

Markers findPlain(const char* begin, const char* end) {
  Markers found;
  for (const char* p = begin; p + channelMarker.size() <= end; ++p) {
    if (*p == '<' && mayBeginMarker(p)) matchAt(p, end, found);
  }
  return found;
}

#if defined(LISTINGS_REWRITE_SSE2)
// The '<' among the 16 bytes at `at`, a bit each.
inline std::uint64_t opens16(const char* at) {
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('<'))));
}

// Lines of at least 16 bytes: 16 positions at a time from the start, then
// the 16 that end with the Line, less the positions seen before.
Markers findSse2(const char* begin, const char* end) {
  Markers found;
  const char* last = end - channelMarker.size();
  const char* p = begin;
  for (; p + 16 <= end; p += 16) {
    if (matchEach(opens16(p), p, last, end, found)) return found;
  }
  const char* tail = end - 16;
  if (p < end) matchEach(opens16(tail) >> (p - tail), p, last, end, found);
  return found;
}
#endif

#if defined(LISTINGS_REWRITE_AVX2)
// As opens16, for 64 bytes.
LISTINGS_REWRITE_TARGET_AVX2 inline std::uint64_t opens64(const char* at) {
  const __m256i open = _mm256_set1_epi8('<');
  auto low = static_cast<std::uint32_t>(_mm256_movemask_epi8(
      _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), open)));
  auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(
      _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32)), open)));
  return low | std::uint64_t{high} << 32;
}

// As findSse2, for Lines of at least 64 bytes.
LISTINGS_REWRITE_TARGET_AVX2 Markers findAvx2(const char* begin, const char* end) {
  Markers found;
  const char* last = end - channelMarker.size();
  const char* p = begin;
  for (; p + 64 <= end; p += 64) {
    if (matchEach(opens64(p), p, last, end, found)) return found;
  }
  const char* tail = end - 64;
  if (p < end) matchEach(opens64(tail) >> (p - tail), p, last, end, found);
  return found;
}
#endif

// Sets bit i of `bits` where byte i of `bytes` is a '<' that may begin a
// marker, for `size` bytes (reading up to linefile::scanOverrun bytes past
// them).
using StartIndexer = void (*)(const char* bytes, std::size_t size, std::uint64_t* bits);

void indexStartsBase(const char* bytes, std::size_t size, std::uint64_t* bits) {
  using linefile::BaseChunk;
  linefile::indexBlock(bytes, size, bits, [](const char* at) {
    return BaseChunk(at).equal('<', '<') & BaseChunk(at + 1).equal(channelMarker[1], displayNameMarker[1]);
  });
}

#if defined(LISTINGS_REWRITE_AVX2)
LISTINGS_REWRITE_TARGET_AVX2 void indexStartsAvx2(const char* bytes, std::size_t size, std::uint64_t* bits) {
  using linefile::Avx2Chunk;
  linefile::indexBlock(bytes, size, bits, [](const char* at) LISTINGS_REWRITE_TARGET_AVX2 {
    return Avx2Chunk(at).equal('<', '<') & Avx2Chunk(at + 1).equal(channelMarker[1], displayNameMarker[1]);
  });
}
#endif

const StartIndexer indexStartsFastest = [] {
#if defined(LISTINGS_REWRITE_AVX2)
  if (linefile::useAvx2()) return indexStartsAvx2;
#endif
  return indexStartsBase;
}();

}  // namespace

MarkerIndex::~MarkerIndex() { std::free(starts_); }

void MarkerIndex::blockRead(const char* bytes, std::size_t size) {
  std::size_t words = linefile::bitmapWords(size);
  if (words > words_) {
    starts_ = static_cast<std::uint64_t*>(failure::resizeBlock(starts_, words * sizeof(std::uint64_t)));
    words_ = words;
  }
  indexStartsFastest(bytes, size, starts_);
  // Bits past the end stem from bytes that are not the block's: the one at the
  // end stops every search before them.
  starts_[size / 64] |= std::uint64_t{1} << (size % 64);
  block_ = bytes;
  size_ = size;
  scanned_ = 0;
  next_ = nextStart(0);
}

std::size_t MarkerIndex::nextStart(std::size_t from) const { return linefile::nextSetBit(starts_, from); }

Markers MarkerIndex::find(std::string_view line) {
  // (Unsigned: a Line before the block is as far outside as one after it.)
  auto from = reinterpret_cast<std::uintptr_t>(line.data()) - reinterpret_cast<std::uintptr_t>(block_);
  if (from > size_ || line.size() > size_ - from) [[unlikely]] return findMarkers(line);
  if (from < scanned_ || from > next_) [[unlikely]] {  // not the Line after the last one
    scanned_ = from;
    next_ = nextStart(from);
  }
  Markers found;
  const std::size_t end = from + line.size();
  for (; next_ + channelMarker.size() <= end; next_ = nextStart(scanned_)) {
    matchAt(block_ + next_, line.data() + line.size(), found);
    scanned_ = next_ + 1;
  }
  return found;
}

Markers findMarkers(std::string_view line) {
  const char* begin = line.data();
  const char* end = begin + line.size();
#if defined(LISTINGS_REWRITE_AVX2)
  if (line.size() >= 64 && linefile::useAvx2()) return findAvx2(begin, end);
#endif
#if defined(LISTINGS_REWRITE_SSE2)
  if (line.size() >= 16) return findSse2(begin, end);
#endif
  return findPlain(begin, end);
}

}  // namespace rewrite
