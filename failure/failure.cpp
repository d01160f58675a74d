// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// The I/O check, the I/O message table and the raising of failures.

#include "failure/failure.h"

#include <cstdlib>
#include <new>

#include "platform/platform.h"

namespace failure {
namespace {

struct MessageRow {
  IOResult code;
  std::string_view message;
};

// Searched from the first row; the first equal code gives the message.
constexpr MessageRow ioMessages[] = {
    {2, "File not found"},
    {3, "Invalid filename"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {100, "Read beyond end of file"},
    {101, "Disk full"},
    {106, "Invalid numeric input"},
};

// Writes `value` in decimal at `out`; returns the end of the digits.
char* formatDecimal(char* out, std::int32_t value) {
  // Work in the unsigned domain so that the smallest value prints in full.
  std::uint32_t magnitude = static_cast<std::uint32_t>(value);
  if (value < 0) {
    *out++ = '-';
    magnitude = 0u - magnitude;
  }
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (count > 0) *out++ = digits[--count];
  return out;
}

// The system has the first word, before anything is unwound: with a debugger
// attached it stops on the failure here, as it is, before any report (on
// Windows, instead of it).
[[noreturn]] void raise(Exception& failure, const void* address) {
  platform::offerFailureToSystem(address);
  throw Raised{&failure, address};
}

[[noreturn, gnu::noinline]] void raiseIOError(const void* address) {
  IOResult code = pendingIOResult;
  pendingIOResult = 0;
  // A run raises at most one EInOutError, made in storage of its own: an I/O
  // failure is reported as what it is even when no memory is left.
  alignas(EInOutError) static unsigned char storage[sizeof(EInOutError)];
  raise(*new (storage) EInOutError(code), address);
}

void* systemResize(void* block, std::size_t size) { return std::realloc(block, size); }

}  // namespace

void* (*heapResize)(void*, std::size_t) = systemResize;

std::string_view ioMessage(IOResult code) noexcept {
  for (const auto& row : ioMessages) {
    if (row.code == code) return row.message;
  }
  return {};
}

EInOutError::EInOutError(IOResult code) noexcept : Exception(ioMessage(code)), code_(code) {
  if (message_.empty()) {
    constexpr std::string_view prefix = "I/O error ";
    char* end = formatDecimal(text_ + prefix.copy(text_, prefix.size()), code);
    message_ = std::string_view(text_, static_cast<std::size_t>(end - text_));
  }
}

void EHeapException::release(EHeapException* failure) noexcept {
  if (failure == nullptr) return;
  failure->releaseAllowed_ = true;
  failure->~EHeapException();
  std::free(failure);
}

[[gnu::noinline]] void ioCheck() {
  if (pendingIOResult != 0) [[unlikely]] {
    raiseIOError(returnPoint(__builtin_return_address(0)));
  }
}

void raiseOutOfMemory(const void* address) {
  // Before start-up has made the instance there is nothing to raise but the
  // language's own failure.
  if (outOfMemory == nullptr) throw std::bad_alloc();
  raise(*outOfMemory, address);
}

void* tryResizeBlock(void* block, std::size_t size) noexcept { return heapResize(block, size); }

[[gnu::noinline]] void* resizeBlock(void* block, std::size_t size) {
  void* resized = heapResize(block, size);
  if (resized == nullptr && size != 0) [[unlikely]] {
    raiseOutOfMemory(returnPoint(__builtin_return_address(0)));
  }
  return resized;
}

}  // namespace failure
