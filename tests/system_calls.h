// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// Puts a function in place of one of the platform layer's raw system calls
// for the life of the object.

#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>

#if !defined(_WIN32)
#include <cerrno>
#endif

#include "platform/platform.h"

namespace testsupport {

/// Puts `replacement` in place of the raw system call `name` until a call of
/// platform::replaceSystemCall puts the system's own back; throws for a name
/// that the platform layer does not have.
template <typename Function>
void replaceSystemCall(const char* name, Function* replacement) {
  if (!platform::replaceSystemCall(name, reinterpret_cast<platform::SystemCall>(replacement))) {
    throw std::invalid_argument(std::string("no system call ") + name);
  }
}

class ScopedSystemCall {
 public:
  template <typename Function>
  ScopedSystemCall(const char* name, Function* replacement) : name_(name) {
    replaceSystemCall(name, replacement);
  }
  ~ScopedSystemCall() { platform::replaceSystemCall(name_, nullptr); }
  ScopedSystemCall(const ScopedSystemCall&) = delete;
  ScopedSystemCall& operator=(const ScopedSystemCall&) = delete;

 private:
  const char* name_;
};

/// The raw call that reads a file ("read", "ReadFile"), replaced for the life
/// of the object by one that asks `answer` first: 0 lets the call through to
/// the system, any other value is a system error number that the call fails
/// with. One object at a time.
class ScopedReads {
 public:
  explicit ScopedReads(std::function<int()> answer);
  ~ScopedReads();
  ScopedReads(const ScopedReads&) = delete;
  ScopedReads& operator=(const ScopedReads&) = delete;

 private:
  ScopedSystemCall call_;
};

/// The same for the raw call that writes a file ("write", "WriteFile");
/// `answer` is handed the number of bytes of each write.
class ScopedWrites {
 public:
  explicit ScopedWrites(std::function<int(std::size_t size)> answer);
  ~ScopedWrites();
  ScopedWrites(const ScopedWrites&) = delete;
  ScopedWrites& operator=(const ScopedWrites&) = delete;

 private:
  ScopedSystemCall call_;
};

/// Error numbers of the system that tests hand to the platform layer, named
/// by what they are; the platform layer turns each into the tool's number in
/// its comment.
namespace systemerror {
#if defined(_WIN32)
inline constexpr int dataError = 23;    // ERROR_CRC: 23
inline constexpr int brokenPipe = 109;  // ERROR_BROKEN_PIPE: 109
inline constexpr int diskFull = 112;    // ERROR_DISK_FULL: 112
#else
inline constexpr int dataError = EIO;     // 23
inline constexpr int brokenPipe = EPIPE;  // 109
inline constexpr int diskFull = ENOSPC;   // 112
#endif
}  // namespace systemerror

}  // namespace testsupport
