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
  held_ = 0;
}

bool LineWriter::writeOut(std::size_t count) {
  held_ = 0;
  platform::ErrorCode code = platform::writeBlock(handle_, block_, count);
  failure::noteIOResult(code);
  return code == 0;
}

void LineWriter::append(const char* data, std::size_t size) {
  while (size > 0) {
    std::size_t room = blockSize - held_;
    std::size_t taken = size < room ? size : room;
    std::memcpy(block_ + held_, data, taken);
    held_ += taken;
    data += taken;
    size -= taken;
    if (held_ == blockSize && !writeOut(blockSize)) return;  // the rest is not taken
  }
}

void LineWriter::writeLine(std::string_view line) {
  if (line.size() + 2 < blockSize - held_) {
    // The usual case: the Line and its CR LF fit without filling the block.
    std::memcpy(block_ + held_, line.data(), line.size());
    held_ += line.size();
    block_[held_++] = '\r';
    block_[held_++] = '\n';
  } else {
    append(line.data(), line.size());
    append("\r\n", 2);
  }
  if (writeOutAtLineEnd_ && held_ != 0) writeOut(held_);
}

void LineWriter::close() {
  if (held_ != 0 && !writeOut(held_)) return;  // the held bytes are lost; stay open
  failure::noteIOResult(platform::closeFile(handle_));
  handle_ = platform::noHandle;
}

}  // namespace linefile
