// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// The search for the drop rule's markers.
//
// Both markers begin with '<' followed by 'c' or 'd'. MarkerIndex finds those
// places in a whole block at once, as it is read; findMarkers, for any other
// Line, tests 64 bytes at a time for '<' and lets the next byte tell whether a
// marker may begin there. Only then is a marker compared whole.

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
  for (const char* p = begin; static_cast<std::size_t>(end - p) >= channelMarker.size(); ++p) {
    if (*p == '<' && mayBeginMarker(p)) matchAt(p, end, found);
  }
  return found;
}

// Lines of at least 64 bytes: 64 positions at a time from the start, then
// the 64 that end with the Line, less the positions seen before. `opens(at)`
// sets a bit for each '<' among the 64 bytes at `at`.
template <typename Opens>
LISTINGS_REWRITE_ALWAYS_INLINE Markers findInChunks(const char* begin, const char* end, Opens opens) {
  Markers found;
  const char* last = end - channelMarker.size();
  const char* p = begin;
  for (; end - p >= 64; p += 64) {
    if (matchEach(opens(p), p, last, end, found)) return found;
  }
  const char* tail = end - 64;
  if (p < end) matchEach(opens(tail) >> (p - tail), p, last, end, found);
  return found;
}

Markers findBase(const char* begin, const char* end) {
  return findInChunks(begin, end, [](const char* at) { return linefile::BaseChunk(at).equal('<', '<'); });
}

#if defined(LISTINGS_REWRITE_CHOSEN_SCAN)
LISTINGS_REWRITE_TARGET_CHOSEN Markers findChosen(const char* begin, const char* end) {
  return findInChunks(begin, end, [](const char* at) LISTINGS_REWRITE_TARGET_CHOSEN {
    return linefile::ChosenChunk(at).equal('<', '<');
  });
}
#endif

void indexStartsBase(const char* bytes, std::size_t size, std::uint64_t* bits) {
  using linefile::BaseChunk;
  linefile::indexBlock(bytes, size, bits, [](const char* at) {
    return BaseChunk(at).equal('<', '<') & BaseChunk(at + 1).equal(channelMarker[1], displayNameMarker[1]);
  });
}

#if defined(LISTINGS_REWRITE_CHOSEN_SCAN)
LISTINGS_REWRITE_TARGET_CHOSEN void indexStartsChosen(const char* bytes, std::size_t size, std::uint64_t* bits) {
  using linefile::ChosenChunk;
  linefile::indexBlock(bytes, size, bits, [](const char* at) LISTINGS_REWRITE_TARGET_CHOSEN {
    return ChosenChunk(at).equal('<', '<') & ChosenChunk(at + 1).equal(channelMarker[1], displayNameMarker[1]);
  });
}
#endif

// Sets bit i of `bits` where byte i of `bytes` is a '<' that may begin a
// marker, for `size` bytes (reading up to linefile::scanOverrun bytes past
// them), with the scans chosen now.
void indexStarts(const char* bytes, std::size_t size, std::uint64_t* bits) {
#if defined(LISTINGS_REWRITE_CHOSEN_SCAN)
  if (linefile::useChosenScan()) return indexStartsChosen(bytes, size, bits);
#endif
  indexStartsBase(bytes, size, bits);
}

}  // namespace

MarkerIndex::~MarkerIndex() { std::free(starts_); }

void MarkerIndex::blockRead(const char* bytes, std::size_t size) {
  std::size_t words = linefile::bitmapWords(size);
  if (words > words_) {
    starts_ = static_cast<std::uint64_t*>(failure::resizeBlock(starts_, words * sizeof(std::uint64_t)));
    words_ = words;
  }
  indexStarts(bytes, size, starts_);
  // The bit at the end stops every search before the bits of bytes that are
  // not the block's.
  linefile::markEnd(starts_, size);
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
  if (line.size() < 64) return findPlain(begin, end);
#if defined(LISTINGS_REWRITE_CHOSEN_SCAN)
  if (linefile::useChosenScan()) return findChosen(begin, end);
#endif
  return findBase(begin, end);
}

}  // namespace rewrite
