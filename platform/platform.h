// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// The operating-system calls the tool needs, behind types of its own.
//
// Nothing above this header knows which operating system it runs on. Every
// call that can fail answers with an ErrorCode in one numbering on every
// system, the one the tool's failure messages are keyed on (2 is a missing
// file, 5 is access denied, 32 a sharing violation, 112 a full disk).

#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

/// An operating-system error number in the tool's numbering; 0 is success.
using ErrorCode = std::int32_t;

/// The error numbers the tool itself looks at or produces.
namespace error {
inline constexpr ErrorCode fileNotFound = 2;
inline constexpr ErrorCode pathNotFound = 3;
inline constexpr ErrorCode tooManyOpenFiles = 4;
inline constexpr ErrorCode accessDenied = 5;
inline constexpr ErrorCode invalidHandle = 6;
inline constexpr ErrorCode sharingViolation = 32;
inline constexpr ErrorCode brokenPipe = 109;
inline constexpr ErrorCode diskFull = 112;
}  // namespace error

/// An open file. Only the values returned by the calls below are valid.
using Handle = std::intptr_t;
inline constexpr Handle noHandle = -1;

/// What an open file is: a disk file (regular file or block device), a
/// character device (a terminal, /dev/null), a pipe (FIFO or socket), or
/// unknown when the system cannot tell.
enum class FileType { unknown, disk, character, pipe };

/// Sets the process up for the calls below; called once, first thing.
/// Afterwards a write to a pipe without reader, or past the file size limit,
/// fails with an error instead of ending the process, and on POSIX systems
/// SIGTRAP, with which offerFailureToSystem hands a failure over, is caught by
/// a handler that does nothing.
void prepareProcess();

/// Turns an error number of the operating system's own numbering into an
/// ErrorCode. Never 0 for a non-zero argument.
ErrorCode errorCodeOf(int systemError);

/// Opens an existing file for reading. Other openers may read it while it is
/// open; while another opener writes it, the open fails with
/// error::sharingViolation. (On POSIX systems this holds for regular files
/// among the openers that use these calls; devices and pipes are shared as
/// the system shares them.) On failure `handle` is left unchanged. The
/// handle must be closed with closeFile.
ErrorCode openForReading(const char* name, Handle& handle);

/// Creates a file for writing, or opens an existing one and truncates it to
/// length 0. Other openers may read it while it is open. When another opener
/// reads or writes it in a way that excludes writing (an open of
/// openForReading or createForWriting, in this process or another), the call
/// fails with error::sharingViolation and the file is left untouched. (On
/// POSIX systems, as for openForReading; a file this process holds open
/// through openForReading is refused even where the file system keeps no
/// locks, while other processes are then not kept away.)
ErrorCode createForWriting(const char* name, Handle& handle);

/// Reads at most `size` bytes at the file's position into `buffer` with one
/// read of the system. `count` is 0 at the end of the file. A pipe whose
/// writer has gone answers 0 bytes or error::brokenPipe.
ErrorCode readBlock(Handle handle, void* buffer, std::size_t size, std::size_t& count);

/// Writes `size` bytes at the file's position: the file gets every byte or
/// the call fails, and a disk file then keeps none of them. One system write
/// per call, unless the system takes fewer bytes than handed, in which case
/// the rest is written after it.
ErrorCode writeBlock(Handle handle, const void* data, std::size_t size);

/// The type of an open file; unknown when the system cannot tell.
FileType fileTypeOf(Handle handle);

/// Closes the file. The handle is invalid afterwards, even when the call fails.
ErrorCode closeFile(Handle handle);

/// Hands a failure raised at `address`, which nothing but the tool's report
/// will handle, to a debugger, if one is attached, in the frame that raised
/// it: the debugger stops on it with every frame of the failing step.
/// Returns when the tool may report the failure.
/// On Windows the system is asked: with a debugger attached the failure is
/// an exception of the system with the tool's own code, failureExceptionCode,
/// that cannot be continued, and the call does not return. On POSIX systems
/// the failure is SIGTRAP, raised every time and caught by a handler that does
/// nothing (prepareProcess; unlike an ignored one, a tracer's breakpoint or
/// single step cannot put it back to its default action): a tracer sees it
/// arrive (on Linux), and the call returns once the tracer lets the process
/// go on, whether or not it passes the signal on; without a tracer, at once.
/// Allocates no memory.
void offerFailureToSystem(const void* address);

/// The code of the system exception that hands a failure to a debugger on
/// Windows (bit 29 set: an application's own code).
inline constexpr std::uint32_t failureExceptionCode = 0xE0000001;

/// Finds the loaded module (the executable or a shared library) whose mapped
/// memory holds `address`. Writes its path, truncated to `size` - 1 bytes and
/// zero-terminated, into `path`, sets `base` to the address where its image
/// starts (ELF: its first loaded segment, so that an offset from there is
/// the same for a program at a fixed address and for a position-independent
/// one; Windows: its image base), and returns the length of the path;
/// returns 0 when no module holds the address.
/// Allocates no memory.
std::size_t moduleOf(const void* address, std::uintptr_t& base, char* path, std::size_t size);

/// Writes the path of the running executable, truncated to `size` - 1 bytes
/// and zero-terminated, into `path`; returns its length, 0 when unknown.
/// Allocates no memory.
std::size_t executablePath(char* path, std::size_t size);

/// Where the last component of `path` (`length` bytes) begins: just after
/// its last separator, or 0 when it has none.
std::size_t lastComponentOf(const char* path, std::size_t length);

/// Converts zero-terminated text in place from the system's character set for
/// programs to the one of its console.
void convertToConsole(char* text);

/// One write to standard error or standard output. The result is not looked at.
void writeStandardError(const void* data, std::size_t size);
void writeStandardOutput(const void* data, std::size_t size);

/// Ends the process with `status`. Nothing buffered by the tool is written.
[[noreturn]] void exitProcess(int status);

/// Test seam: the raw system calls that the file calls above go through sit
/// in a table, by name (on POSIX systems "open", "close", "read", "write",
/// "fstat", "fcntl", "ftruncate", "lseek"; on Windows "CreateFileA",
/// "ReadFile", "WriteFile", "GetFileType", "CloseHandle", whose error the
/// file calls take from GetLastError right after a failed call). A test may put a
/// function of the same signature (and calling convention) in place of one;
/// nullptr puts the system's own back.
/// Returns false for a name that is not in the table.
using SystemCall = void (*)();
bool replaceSystemCall(const char* name, SystemCall call);

/// The function that the table holds for `name` now; nullptr for an unknown name.
SystemCall systemCall(const char* name);

}  // namespace platform
