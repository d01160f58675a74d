// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// A stand-in for write(2), preloaded by bench/run.py to tell the tool's own
// work from what its system calls cost on the machine at hand.
//
// Writes to a descriptor above 2 are answered as done. With
// LISTINGS_BENCH_WRITES=none nothing else happens; otherwise each one makes a
// system call that does no work (getppid), so that the run pays for entering
// and leaving the kernel as often as a real one, and for nothing else.

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern "C" ssize_t write(int fd, const void* data, size_t size) {
  static const bool noSystemCall = [] {
    const char* mode = std::getenv("LISTINGS_BENCH_WRITES");
    return mode != nullptr && std::strcmp(mode, "none") == 0;
  }();
  if (fd <= 2) return syscall(SYS_write, fd, data, size);
  if (!noSystemCall) syscall(SYS_getppid);
  return static_cast<ssize_t>(size);
}
