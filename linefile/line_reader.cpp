// LineReader: cutting the bytes of a file into Lines.

#include "linefile/line_reader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "failure/failure.h"
#include "linefile/vector_scan.h"


namespace linefile {
namespace {

constexpr char lineFeed = '\n';
constexpr char carriageReturn = '\r';
constexpr char endOfInput = 0x1A;

// Bytes that the scan may read past the LF that ends the valid bytes.
constexpr std::size_t scanOverrun = 32;
constexpr std::size_t blockAlignment = 64;

// The first LF or CR at or after `p`. An LF must follow somewhere, with
// `scanOverrun` - 1 readable bytes after it.
#if !defined(LISTINGS_REWRITE_SSE2)
const char* findLineBytePlain(const char* p) {
  while (*p != lineFeed && *p != carriageReturn) ++p;
  return p;
}
#else
const char* findLineByteSse2(const char* p) {
  const __m128i lf = _mm_set1_epi8(lineFeed);
  const __m128i cr = _mm_set1_epi8(carriageReturn);
  for (;; p += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr)));
    if (hits != 0) return p + __builtin_ctz(static_cast<unsigned>(hits));
  }
}
#endif

#if defined(LISTINGS_REWRITE_AVX2)
LISTINGS_REWRITE_TARGET_AVX2 const char* findLineByteAvx2(const char* p) {
  const __m256i lf = _mm256_set1_epi8(lineFeed);
  const __m256i cr = _mm256_set1_epi8(carriageReturn);
  for (;; p += 32) {
    __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    int hits = _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(bytes, lf), _mm256_cmpeq_epi8(bytes, cr)));
    if (hits != 0) return p + __builtin_ctz(static_cast<unsigned>(hits));
  }
}
#endif

LineReader::ByteFinder chooseByteFinder() {
#if defined(LISTINGS_REWRITE_AVX2)
  if (useAvx2()) return findLineByteAvx2;
#endif
#if defined(LISTINGS_REWRITE_SSE2)
  return findLineByteSse2;
#else
  return findLineBytePlain;
#endif
}

}  // namespace

LineReader::LineReader(const char* name, std::size_t blockSize)
    : name_(name),
      blockSize_(blockSize),
      findLineByte_(chooseByteFinder()),
      memory_(static_cast<char*>(failure::resizeBlock(nullptr, blockSize + scanOverrun + blockAlignment))),
      // The system copies into the block faster when it begins a cache line.
      block_(memory_ + (blockAlignment - reinterpret_cast<std::uintptr_t>(memory_) % blockAlignment) % blockAlignment) {
  // Defined bytes throughout, so the scan never looks at undefined memory.
  std::memset(block_, lineFeed, blockSize + scanOverrun);
}

LineReader::~LineReader() {
  std::free(memory_);
  std::free(line_);
}

void LineReader::open() {
  platform::Handle handle;
  if (platform::ErrorCode code = platform::openForReading(name_, handle)) {
    failure::noteIOResult(code);
    return;
  }
  handle_ = handle;
  endOfFile_ = false;
  next_ = end_ = 0;
}

bool LineReader::fillBlock() {
  if (next_ < end_) return true;
  if (endOfFile_) return false;
  std::size_t count = 0;
  platform::ErrorCode code = platform::readBlock(handle_, block_, blockSize_, count);
  if (code == platform::error::brokenPipe) code = 0;  // the writer has gone: the end
  if (code != 0) {
    failure::noteIOResult(code);
    next_ = end_ = 0;
    return false;
  }
  // A 0x1A is the end of the input: it is never consumed, so nothing after it
  // is ever read. Ending the valid bytes there keeps every later operation at
  // the end.
  if (const void* mark = std::memchr(block_, endOfInput, count)) {
    count = static_cast<std::size_t>(static_cast<const char*>(mark) - block_);
    endOfFile_ = true;
  }
  if (count == 0) endOfFile_ = true;
  next_ = 0;
  end_ = count;
  block_[end_] = lineFeed;  // stops the scan
  return count != 0;
}

Line LineReader::readLine() {
  // The usual case: a Line that lies whole in the block, ended by LF or CR
  // LF, is handed out where it lies, its line end consumed.
  if (next_ < end_) {
    const char* start = block_ + next_;
    const char* stop = findLineByte_(start);  // an LF or a CR
    auto at = static_cast<std::size_t>(stop - block_);
    if (at < end_) {
      auto length = static_cast<std::size_t>(stop - start);
      if (*stop == lineFeed) {
        next_ = at + 1;
        return Line(start, length);
      }
      if (at + 1 < end_ && stop[1] == lineFeed) {
        next_ = at + 2;
        return Line(start, length);
      }
    }
  }
  return readLineInPieces();
}

Line LineReader::readLineInPieces() {
  // Phase 1, the Line's bytes, put together in line_ without its CRs.
  lineSize_ = 0;
  while (next_ < end_ || fillBlock()) {
    const char* start = block_ + next_;
    const char* stop = findLineByte_(start);
    auto length = static_cast<std::size_t>(stop - start);
    if (length != 0) {
      if (lineSize_ + length > lineCapacity_) {
        std::size_t capacity = lineCapacity_ < 64 ? 64 : lineCapacity_;
        while (capacity < lineSize_ + length) capacity *= 2;
        line_ = static_cast<char*>(failure::resizeBlock(line_, capacity));
        lineCapacity_ = capacity;
      }
      std::memcpy(line_ + lineSize_, start, length);
      lineSize_ += length;
    }
    next_ += length;
    if (next_ == end_) continue;    // the scan stopped at the end of the block
    if (*stop == lineFeed) break;  // the LF stays for phase 2
    ++next_;                        // drop the CR
  }
  // (Never a null pointer, even for the empty Line.)
  Line line(line_ != nullptr ? line_ : block_, lineSize_);

  // Phase 2, the line end: skip up to and including the next LF. Phase 1
  // mostly stopped right at it.
  if (next_ < end_ && block_[next_] == lineFeed) {
    ++next_;
    return line;
  }
  while (fillBlock()) {
    const void* lf = std::memchr(block_ + next_, lineFeed, end_ - next_);
    if (lf != nullptr) {
      next_ = static_cast<std::size_t>(static_cast<const char*>(lf) - block_) + 1;
      break;
    }
    next_ = end_;
  }
  return line;
}

void LineReader::close() {
  next_ = end_ = 0;
  failure::noteIOResult(platform::closeFile(handle_));
  handle_ = platform::noHandle;
}

}  // namespace linefile
