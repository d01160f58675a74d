// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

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

constexpr std::size_t blockAlignment = 64;

void indexLineEndsBase(const char* bytes, std::size_t size, std::uint64_t* bits) {
  indexBlock(bytes, size, bits, [](const char* at) { return BaseChunk(at).equal(lineFeed, carriageReturn); });
}

#if defined(LISTINGS_REWRITE_CHOSEN_SCAN)
LISTINGS_REWRITE_TARGET_CHOSEN void indexLineEndsChosen(const char* bytes, std::size_t size, std::uint64_t* bits) {
  indexBlock(bytes, size, bits, [](const char* at) LISTINGS_REWRITE_TARGET_CHOSEN {
    return ChosenChunk(at).equal(lineFeed, carriageReturn);
  });
}
#endif

// Sets bit i of `bits` where byte i is an LF or a CR, for `size` bytes, with
// the scans chosen now.
void indexLineEnds(const char* bytes, std::size_t size, std::uint64_t* bits) {
#if defined(LISTINGS_REWRITE_CHOSEN_SCAN)
  if (useChosenScan()) return indexLineEndsChosen(bytes, size, bits);
#endif
  indexLineEndsBase(bytes, size, bits);
}

}  // namespace

LineReader::LineReader(const char* name, std::size_t blockSize) : name_(name), blockSize_(blockSize) {}

LineReader::~LineReader() {
  std::free(memory_);
  std::free(lineEnds_);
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
  // The block is made only now, so that a file that cannot be opened is
  // reported as such whatever memory is left.
  if (memory_ == nullptr) {
    memory_ = static_cast<char*>(failure::resizeBlock(nullptr, blockSize_ + scanOverrun + blockAlignment));
    // The system copies into the block faster when it begins a cache line.
    block_ = memory_ + (blockAlignment - reinterpret_cast<std::uintptr_t>(memory_) % blockAlignment) % blockAlignment;
    // Defined bytes throughout, so the scans never look at undefined memory.
    std::memset(block_, 0, blockSize_ + scanOverrun);
    lineEnds_ = static_cast<std::uint64_t*>(
        failure::resizeBlock(nullptr, bitmapWords(blockSize_) * sizeof(std::uint64_t)));
  }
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
  // The block is scanned once, here, while its bytes are fresh in the cache.
  indexLineEnds(block_, count, lineEnds_);
  markEnd(lineEnds_, count);  // stops the search
  if (observer_ != nullptr && count != 0) observer_->blockRead(block_, count);
  return count != 0;
}

std::size_t LineReader::nextLineEnd(std::size_t from) const { return nextSetBit(lineEnds_, from); }

Line LineReader::readLine() {
  // The usual case: a Line that lies whole in the block, ended by LF or CR
  // LF, is handed out where it lies, its line end consumed.
  if (next_ < end_) [[likely]] {
    std::size_t at = nextLineEnd(next_);
    if (at < end_) [[likely]] {
      Line line(block_ + next_, at - next_);
      if (block_[at] == lineFeed) {
        next_ = at + 1;
        return line;
      }
      if (at + 1 < end_ && block_[at + 1] == lineFeed) {
        next_ = at + 2;
        return line;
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
    std::size_t at = nextLineEnd(next_);
    std::size_t length = at - next_;
    if (length != 0) {
      if (lineSize_ + length > lineCapacity_) growLine(lineSize_ + length);
      std::memcpy(line_ + lineSize_, start, length);
      lineSize_ += length;
    }
    next_ = at;
    if (next_ == end_) continue;        // the block ended first
    if (block_[at] == lineFeed) break;  // the LF stays for phase 2
    ++next_;                            // drop the CR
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

void LineReader::growLine(std::size_t needed) {
  // The room doubles, so that a long Line is copied a few times only. Where
  // twice the room cannot be had (a Line past a quarter of a 32-bit address
  // space, or memory that holds the Line but not twice its room), an eighth
  // more than needed is asked for, then just what is needed, and only that
  // failing is exhausted memory.
  std::size_t capacity = lineCapacity_ < 64 ? 64 : lineCapacity_;
  while (capacity < needed && capacity <= SIZE_MAX / 2) capacity *= 2;
  auto grownTo = [this](std::size_t size) {
    void* grown = failure::tryResizeBlock(line_, size);
    if (grown == nullptr) return false;
    line_ = static_cast<char*>(grown);
    lineCapacity_ = size;
    return true;
  };
  if (capacity > needed) {
    if (grownTo(capacity)) return;
    // An eighth more, where that is less than the room just refused.
    const std::size_t slack = needed / 8;
    if (slack != 0 && slack < capacity - needed && grownTo(needed + slack)) return;
  }
  line_ = static_cast<char*>(failure::resizeBlock(line_, needed));
  lineCapacity_ = needed;
}

void LineReader::close() {
  next_ = end_ = 0;
  failure::noteIOResult(platform::closeFile(handle_));
  handle_ = platform::noHandle;
}

}  // namespace linefile
