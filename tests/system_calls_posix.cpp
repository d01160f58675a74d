// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// The raw calls that read and write replaced for tests, on POSIX systems.

#include "tests/system_calls.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace testsupport {
namespace {

std::function<int()> readAnswer;
std::function<int(std::size_t)> writeAnswer;

ssize_t answeredRead(int fd, void* buffer, size_t size) {
  if (int error = readAnswer()) {
    errno = error;
    return -1;
  }
  return ::read(fd, buffer, size);
}

ssize_t answeredWrite(int fd, const void* data, size_t size) {
  if (int error = writeAnswer(size)) {
    errno = error;
    return -1;
  }
  return ::write(fd, data, size);
}

}  // namespace

ScopedReads::ScopedReads(std::function<int()> answer) : call_("read", &answeredRead) {
  readAnswer = std::move(answer);
}
ScopedReads::~ScopedReads() = default;

ScopedWrites::ScopedWrites(std::function<int(std::size_t)> answer) : call_("write", &answeredWrite) {
  writeAnswer = std::move(answer);
}
ScopedWrites::~ScopedWrites() = default;

}  // namespace testsupport
