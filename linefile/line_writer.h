// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// LineWriter: Lines written to a file, each followed by CR LF, in blocks of
// 128 bytes.
//
// The bytes handed over form one stream, and the file receives it a full
// block at a time: while the writer is open the file holds the stream's first
// 128 × k bytes (a character device also gets everything up to the last line
// end). The bytes still held reach the file only at close.

#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <string_view>

#include "platform/platform.h"

namespace linefile {

class LineWriter {
 public:
  static constexpr std::size_t blockSize = 128;

  /// A closed writer bound to `name`; no file is touched. `name` must outlive
  /// the writer.
  explicit LineWriter(const char* name);
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;
  /// Writes nothing and closes nothing: the held bytes are dropped.
  ~LineWriter() = default;

  /// Creates the file or truncates it to length 0, and opens it for writing;
  /// while it is open nobody else may write it. On failure the writer stays
  /// closed and the pending I/O result code is set (105 when the file's type
  /// is unknown; the file has been created or truncated all the same).
  void create();

  /// Appends the Line's bytes, then CR LF, to the stream. A failed write
  /// drops the block it was writing and the rest of that phase's bytes, and
  /// sets the pending I/O result code; the CR LF phase runs all the same.
  void writeLine(std::string_view line) {
    // Kept small enough to be inlined: the Line and its CR LF are copied
    // after the held bytes in one go, and the blocks they fill are written
    // out after. This makes the same stream and the same writes as copying
    // the bytes into the block one by one.
    if (line.size() <= longestCopiedLine && start_ + held_ + line.size() + 2 <= sizeof buffer_) [[likely]] {
      char* at = buffer_ + start_ + held_;
      copyBytes(at, line.data(), line.size());
      at[line.size()] = '\r';
      at[line.size() + 1] = '\n';
      std::size_t lineEnd = held_ + line.size();
      held_ = lineEnd + 2;
      if (held_ >= writeOutFrom_) writeOutAfterLine(lineEnd);
      return;
    }
    writeLineSlowly(line);
  }

  /// Writes out the bytes still held, then closes the file. When that write
  /// fails, the held bytes are lost and the writer stays open; when the
  /// system's close fails, the writer counts as closed all the same. Either
  /// failure sets the pending I/O result code.
  void close();

 private:
  /// memcpy, inlined: copies of a fixed size, the last one overlapping the
  /// one before, reading no byte outside `from`. A call into the C library
  /// for each longer Line would bring one more page of code into every
  /// stretch between two writes.
  static void copyBytes(char* to, const char* from, std::size_t size) {
    auto copyEnds = [&](auto width) {
      std::memcpy(to, from, width);
      std::memcpy(to + size - width, from + size - width, width);
    };
    if (size > 32) {
      for (std::size_t done = 0; done + 32 < size; done += 32) std::memcpy(to + done, from + done, 32);
      std::memcpy(to + size - 32, from + size - 32, 32);
    } else if (size > 16) {
      copyEnds(std::integral_constant<std::size_t, 16>());
    } else if (size >= 8) {
      copyEnds(std::integral_constant<std::size_t, 8>());
    } else if (size >= 4) {
      copyEnds(std::integral_constant<std::size_t, 4>());
    } else if (size != 0) {
      to[0] = from[0];
      to[size / 2] = from[size / 2];
      to[size - 1] = from[size - 1];
    }
  }

  /// Adds bytes to the stream, writing out each block that becomes full.
  void append(const char* data, std::size_t size);
  /// The rest of writeLine once the Line's bytes, which end at `lineEnd` in
  /// the block, and its CR LF are in the buffer: writes out the blocks they
  /// fill, and at a character device what is held.
  void writeOutAfterLine(std::size_t lineEnd);
  /// At a character device, writes out what is held: a Line reaches it as
  /// soon as it ends.
  void writeOutAtLineEnd();
  /// Drops the block whose write failed and what follows it, except for the
  /// CR LF when the block held only the Line's bytes.
  [[gnu::noinline]] void dropFailedBlock(bool lineFilledBlock);
  /// writeLine for a Line that does not fit after the held bytes: moved to
  /// the front they make room, or a longer Line goes in piece by piece.
  [[gnu::noinline]] void writeLineSlowly(std::string_view line);
  /// Writes the first `count` bytes of the block; false when the write failed
  /// (the pending I/O result code is then set).
  bool writeOut(std::size_t count);
  /// Moves the block to the front of the buffer.
  void moveBlockToFront();

  const char* name_;
  platform::Handle handle_ = platform::noHandle;
  bool writeOutAtLineEnd_ = false;  // set for a character device
  // The bytes held at a line end from which writeOutAfterLine has work: a
  // full block, or for a character device any byte.
  std::size_t writeOutFrom_ = blockSize;
  // The block is the `held_` bytes at buffer_ + start_, 0 to 127 of them
  // between operations. It moves forward through the buffer as blocks are
  // written out, so that a Line is copied once, and back to the front when
  // the buffer's end is near.
  std::size_t start_ = 0;
  std::size_t held_ = 0;
  // Aligned like the blocks it holds: the system copies whole cache lines.
  alignas(64) char buffer_[32 * blockSize];
  static constexpr std::size_t longestCopiedLine = sizeof buffer_ - blockSize - 2;
};

}  // namespace linefile
