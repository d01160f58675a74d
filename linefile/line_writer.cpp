// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// LineWriter: gathering the output stream into 128-byte blocks.

#include "linefile/line_writer.h"

#include <cstring>

#include "failure/failure.h"

namespace linefile {

LineWriter::LineWriter(const char* name) : name_(name) {}

void LineWriter::create() {
  platform::Handle handle;
  if (platform::ErrorCode code = platform::createForWriting(name_, handle)) {
    failure::noteIOResult(code);
    return;
  }
  platform::FileType type = platform::fileTypeOf(handle);
  if (type == platform::FileType::unknown) {
    platform::closeFile(handle);
    failure::noteIOResult(failure::unknownFileType);
    return;
  }
  handle_ = handle;
  writeOutAtLineEnd_ = type == platform::FileType::character;
  writeOutFrom_ = writeOutAtLineEnd_ ? 1 : blockSize;
  start_ = held_ = 0;
}

bool LineWriter::writeOut(std::size_t count) {
  platform::ErrorCode code = platform::writeBlock(handle_, buffer_ + start_, count);
  failure::noteIOResult(code);
  return code == 0;
}

void LineWriter::moveBlockToFront() {
  std::memmove(buffer_, buffer_ + start_, held_);
  start_ = 0;
}

void LineWriter::append(const char* data, std::size_t size) {
  if (start_ != 0) moveBlockToFront();
  while (size > 0) {
    std::size_t room = blockSize - held_;
    std::size_t taken = size < room ? size : room;
    std::memcpy(buffer_ + held_, data, taken);
    held_ += taken;
    data += taken;
    size -= taken;
    if (held_ == blockSize) {
      held_ = 0;
      if (!writeOut(blockSize)) return;  // the rest is not taken
    }
  }
}

void LineWriter::writeOutAfterLine(std::size_t lineEnd) {
  while (held_ >= blockSize) {
    if (!writeOut(blockSize)) [[unlikely]] {
      dropFailedBlock(lineEnd >= blockSize);
      break;
    }
    start_ += blockSize;
    held_ -= blockSize;
    lineEnd -= blockSize;  // (past the last block it is not used)
  }
  writeOutAtLineEnd();
}

void LineWriter::writeOutAtLineEnd() {
  if (writeOutAtLineEnd_ && held_ != 0) {
    writeOut(held_);
    held_ = 0;
  }
}

void LineWriter::dropFailedBlock(bool lineFilledBlock) {
  // When the Line's bytes filled the block, the rest of them is not taken but
  // the CR LF is; when its CR or LF did, nothing is left.
  start_ = 0;
  held_ = 0;
  if (lineFilledBlock) {
    buffer_[held_++] = '\r';
    buffer_[held_++] = '\n';
  }
}

void LineWriter::writeLineSlowly(std::string_view line) {
  if (line.size() <= longestCopiedLine) {
    moveBlockToFront();  // now it fits
    writeLine(line);
    return;
  }
  append(line.data(), line.size());
  append("\r\n", 2);
  writeOutAtLineEnd();
}

void LineWriter::close() {
  if (held_ != 0) {
    bool written = writeOut(held_);
    held_ = 0;
    if (!written) return;  // the held bytes are lost; the writer stays open
  }
  failure::noteIOResult(platform::closeFile(handle_));
  handle_ = platform::noHandle;
}

}  // namespace linefile
