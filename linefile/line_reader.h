// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// LineReader: a file read front to back as Lines.
//
// A Line is a byte string without LF, CR and 0x1A. The input is the file up
// to its first 0x1A byte; it is cut after every LF, and every CR is removed.
// An empty input is one empty Line; an LF at the very end starts no Line.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/platform.h"

namespace linefile {

/// The bytes of one Line. It stays valid until the next readLine, atEnd or
/// close of the reader that returned it.
using Line = std::string_view;

/// Told of each block of input as the reader reads it, before any Line of it
/// is handed out: a Line handed out in place lies inside the last block told.
class BlockObserver {
 public:
  /// `bytes` is followed by at least `scanOverrun` readable bytes, and stays
  /// as it is until the next call.
  virtual void blockRead(const char* bytes, std::size_t size) = 0;

 protected:
  ~BlockObserver() = default;
};

class LineReader {
 public:
  /// Bytes asked of the system per read.
  static constexpr std::size_t defaultBlockSize = 64 * 1024;

  /// A closed reader bound to `name`; no file is touched. `name` must outlive
  /// the reader.
  explicit LineReader(const char* name, std::size_t blockSize = defaultBlockSize);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  /// Releases the reader's memory. An open file stays open: only close()
  /// closes it.
  ~LineReader();

  /// Opens the file for reading; while it is open nobody else may write it.
  /// On failure the reader stays closed and the pending I/O result code is set.
  void open();

  /// The next Line, with its line end consumed; the empty Line at the end of
  /// the input. A failed read sets the pending I/O result code and ends the
  /// Line where it failed; a read that meets a broken pipe ends the input.
  Line readLine();

  /// True when the input has no byte left to deliver, or when the read that
  /// would tell fails (which sets the pending I/O result code).
  bool atEnd() {
    // The valid bytes of the block end before any 0x1A, so an unread byte
    // always means more input.
    return next_ == end_ && !fillBlock();
  }

  /// Closes the file and drops the unread bytes. The reader counts as closed
  /// even when the system's close fails (which sets the pending code).
  void close();

  /// Tells `observer` (or nobody, for null) of each block read from now on.
  void setObserver(BlockObserver* observer) { observer_ = observer; }

 private:
  /// The position of the first LF or CR at or after `from` (up to end_),
  /// or end_.
  std::size_t nextLineEnd(std::size_t from) const;
  /// readLine for a Line that does not lie whole in the block.
  [[gnu::noinline]] Line readLineInPieces();
  /// Makes line_ hold at least `needed` bytes; raises EOutOfMemory, with a
  /// place in this function as its address, when they cannot be had.
  [[gnu::noinline]] void growLine(std::size_t needed);
  /// Makes the block hold unread bytes; false when it cannot: at the end of
  /// the input, or after a failed read (which sets the pending code and leaves
  /// the end-of-file flag clear, so that the next call reads again).
  bool fillBlock();

  const char* name_;
  platform::Handle handle_ = platform::noHandle;
  bool endOfFile_ = false;  // nothing more is read from the file once set
  std::size_t blockSize_;
  BlockObserver* observer_ = nullptr;
  char* memory_ = nullptr;  // holds the block, from the first open on
  char* block_ = nullptr;   // blockSize_ bytes, then room for the scans' overrun
  // Bit i set where block_[i] is an LF or a CR, for i < end_, and for end_.
  std::uint64_t* lineEnds_ = nullptr;
  std::size_t next_ = 0;    // first unread byte of the block
  std::size_t end_ = 0;     // end of the valid bytes
  char* line_ = nullptr;    // a Line that had to be put together
  std::size_t lineSize_ = 0;
  std::size_t lineCapacity_ = 0;
};

}  // namespace linefile
