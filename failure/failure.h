// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// Failures of the tool: the pending I/O result code that file operations
// leave, the I/O check that turns it into an EInOutError, exhausted memory,
// and the failure classes.
//
// File operations never raise. A failed one stores its code as the pending
// I/O result code; the entry point calls ioCheck() after each of its steps.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace failure {

/// 0 is success; any other value is the error number of a failed file
/// operation, or one of the tool's own codes (105: output of unknown type).
using IOResult = std::int32_t;

/// The I/O result code that the tool's own runtime gives an output whose file
/// type is unknown.
inline constexpr IOResult unknownFileType = 105;

/// The pending I/O result code of this thread: 0 at start, set by each failed
/// file operation, reset to 0 only when an EInOutError is made from it.
inline thread_local IOResult pendingIOResult = 0;

/// Leaves `code` as the pending I/O result code when it is a failure.
inline void noteIOResult(IOResult code) {
  if (code != 0) pendingIOResult = code;
}

/// Base of every failure: carries the message text, which may be empty.
class Exception {
 public:
  Exception(const Exception&) = delete;
  Exception& operator=(const Exception&) = delete;
  virtual ~Exception() = default;

  /// The class name, as the failure report prints it.
  virtual const char* className() const noexcept { return "Exception"; }
  std::string_view message() const noexcept { return message_; }

 protected:
  explicit Exception(std::string_view message) noexcept : message_(message) {}
  std::string_view message_;
};

/// A failed file operation, found by the I/O check.
class EInOutError : public Exception {
 public:
  /// Takes the message from the I/O message table, or "I/O error <code>".
  explicit EInOutError(IOResult code) noexcept;
  const char* className() const noexcept override { return "EInOutError"; }
  IOResult code() const noexcept { return code_; }

 private:
  IOResult code_;
  char text_[24];  // "I/O error -2147483648"
};

/// A failure about the heap. Its instances live for the whole run: one may be
/// released only once its release flag is set, which happens at shutdown.
class EHeapException : public Exception {
 public:
  const char* className() const noexcept override { return "EHeapException"; }
  /// Sets the release flag and releases `failure`.
  static void release(EHeapException* failure) noexcept;

 protected:
  using Exception::Exception;

 private:
  bool releaseAllowed_ = false;
};

/// Memory ran out. Exactly one instance exists, made at start-up, so that
/// raising it needs no memory.
class EOutOfMemory final : public EHeapException {
 public:
  EOutOfMemory() noexcept : EHeapException("Out of memory") {}
  const char* className() const noexcept override { return "EOutOfMemory"; }
};

/// The message that the I/O message table gives `code`, or an empty view when
/// the table has no row for it.
std::string_view ioMessage(IOResult code) noexcept;

/// What travels from a raise to the top-level handler: the failure and the
/// code address at which it was raised.
struct Raised {
  Exception* failure;
  const void* address;
};

/// The one EOutOfMemory instance; null until start-up has made it.
inline EOutOfMemory* outOfMemory = nullptr;

/// The address of the instruction that a call returns to, from the return
/// address of that call as __builtin_return_address gives it: the same but
/// on 32-bit ARM, where a return into Thumb code carries the Thumb bit,
/// which is no part of an instruction's address (instructions there start
/// at even addresses in either state).
inline const void* returnPoint(const void* returnAddress) noexcept {
#if defined(__arm__)
  return reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(returnAddress) & ~std::uintptr_t{1});
#else
  return returnAddress;
#endif
}

/// Returns at once while the pending I/O result code is 0. Otherwise raises an
/// EInOutError made from it, with the return point of this call as the failure
/// address, so that every call site has an address of its own.
void ioCheck();

/// Raises the EOutOfMemory instance at `address`.
[[noreturn]] void raiseOutOfMemory(const void* address);

/// Resizes a block of the heap as realloc does (null `block` allocates one).
/// When memory runs out, raises EOutOfMemory with the return point of this
/// call as the failure address. Every allocation of a run after start-up goes
/// through here.
void* resizeBlock(void* block, std::size_t size);

/// Resizes a block of the heap as resizeBlock does, but answers null, with
/// `block` as it was, where memory runs out.
void* tryResizeBlock(void* block, std::size_t size) noexcept;

/// Test seam: the function resizeBlock and tryResizeBlock resize with; realloc unless a test
/// puts another in its place.
extern void* (*heapResize)(void* block, std::size_t size);

}  // namespace failure
