// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// The I/O floor of the tool: the same system calls, and nothing else.
//
//   io-floor INPUT OUTPUT OUTPUT-SIZE
//
// Reads INPUT front to back in blocks of the tool's read size and writes
// OUTPUT-SIZE bytes to OUTPUT, one write per 128 bytes and one for the rest
// at the end, spread over the reads as the tool spreads them.

#include <cstdint>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "linefile/line_reader.h"
#include "linefile/line_writer.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::uint64_t outputSize = std::strtoull(argv[3], nullptr, 10);
  constexpr std::size_t readSize = linefile::LineReader::defaultBlockSize;
  constexpr std::size_t writeSize = linefile::LineWriter::blockSize;
  static char block[readSize];

  int in = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (in < 0) return 1;
  struct stat status;
  if (::fstat(in, &status) != 0) return 1;
  const auto inputSize = static_cast<std::uint64_t>(status.st_size);
  int out = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) return 1;

  std::uint64_t readSoFar = 0, writtenSoFar = 0;
  ssize_t got;
  while ((got = ::read(in, block, readSize)) > 0) {
    readSoFar += static_cast<std::uint64_t>(got);
    // The output that the tool has made of the input read so far.
    std::uint64_t due = inputSize == 0 ? outputSize : outputSize * readSoFar / inputSize;
    for (; writtenSoFar + writeSize <= due; writtenSoFar += writeSize) {
      if (::write(out, block, writeSize) != static_cast<ssize_t>(writeSize)) return 1;
    }
  }
  for (; writtenSoFar + writeSize <= outputSize; writtenSoFar += writeSize) {
    if (::write(out, block, writeSize) != static_cast<ssize_t>(writeSize)) return 1;
  }
  std::size_t rest = static_cast<std::size_t>(outputSize - writtenSoFar);
  if (rest != 0 && ::write(out, block, rest) != static_cast<ssize_t>(rest)) return 1;
  return ::close(in) == 0 && ::close(out) == 0 ? 0 : 1;
}
