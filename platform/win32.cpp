// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// Win32 implementation of the platform layer.
// Implementation here must contain only code valid on every Windows version
// the tool runs on, 32-bit and 64-bit.

#include "platform/platform.h"
#include "platform/call_table.h"

#include <windows.h>

// Raises an exception from its caller's frame: the exception's address is
// the return point of this call. (ntdll; the headers do not declare it.)
extern "C" __declspec(dllimport) VOID NTAPI RtlRaiseException(PEXCEPTION_RECORD record);

#if defined(LISTINGS_REWRITE_COVERAGE)
// The coverage build only: writes the counts of the run, which ExitProcess
// would drop.
extern "C" void __gcov_dump();
#endif

namespace platform {
namespace {

// The raw system calls of the file calls, replaceable by tests.
enum CallIndex { callCreateFile, callReadFile, callWriteFile, callGetFileType, callCloseHandle };

using SystemCallEntry = calltable::Entry;
using calltable::erase;

SystemCallEntry systemCalls[] = {
    {"CreateFileA", erase(&::CreateFileA), erase(&::CreateFileA)},
    {"ReadFile", erase(&::ReadFile), erase(&::ReadFile)},
    {"WriteFile", erase(&::WriteFile), erase(&::WriteFile)},
    {"GetFileType", erase(&::GetFileType), erase(&::GetFileType)},
    {"CloseHandle", erase(&::CloseHandle), erase(&::CloseHandle)},
};

// The function of the table at `index`, with the type (and calling
// convention) of the system's own `Function`.
template <typename Function>
Function* call(CallIndex index) {
  return reinterpret_cast<Function*>(systemCalls[index].current);
}

HANDLE sysCreateFile(const char* name, DWORD access, DWORD disposition) {
  return call<decltype(::CreateFileA)>(callCreateFile)(name, access, FILE_SHARE_READ, nullptr, disposition,
                                                       FILE_ATTRIBUTE_NORMAL, nullptr);
}
BOOL sysReadFile(HANDLE file, void* buffer, DWORD size, DWORD* got) {
  return call<decltype(::ReadFile)>(callReadFile)(file, buffer, size, got, nullptr);
}
BOOL sysWriteFile(HANDLE file, const void* data, DWORD size, DWORD* written) {
  return call<decltype(::WriteFile)>(callWriteFile)(file, data, size, written, nullptr);
}
DWORD sysGetFileType(HANDLE file) { return call<decltype(::GetFileType)>(callGetFileType)(file); }
BOOL sysCloseHandle(HANDLE file) { return call<decltype(::CloseHandle)>(callCloseHandle)(file); }

// The error of the call that has just failed, taken before anything else
// can change it.
ErrorCode lastError() { return static_cast<ErrorCode>(GetLastError()); }

HANDLE toHandle(Handle handle) { return reinterpret_cast<HANDLE>(handle); }

ErrorCode open(const char* name, DWORD access, DWORD disposition, Handle& handle) {
  HANDLE file = sysCreateFile(name, access, disposition);
  if (file == INVALID_HANDLE_VALUE) return lastError();
  handle = reinterpret_cast<Handle>(file);
  return 0;
}

}  // namespace

void prepareProcess() {
  // A console program: the system shows no dialog for a missing disk or a
  // crash; failures are the tool's to report, on standard error.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

ErrorCode errorCodeOf(int systemError) { return systemError; }

ErrorCode openForReading(const char* name, Handle& handle) {
  return open(name, GENERIC_READ, OPEN_EXISTING, handle);
}

ErrorCode createForWriting(const char* name, Handle& handle) {
  return open(name, GENERIC_WRITE, CREATE_ALWAYS, handle);
}

ErrorCode readBlock(Handle handle, void* buffer, std::size_t size, std::size_t& count) {
  DWORD got = 0;
  if (!sysReadFile(toHandle(handle), buffer, static_cast<DWORD>(size), &got)) return lastError();
  count = got;
  return 0;
}

ErrorCode writeBlock(Handle handle, const void* data, std::size_t size) {
  // A write to a disk file that succeeds has written every byte; only a pipe
  // (or a console) takes part of a block, and nothing written to those can
  // be taken back, so the rest follows.
  auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    DWORD written = 0;
    if (!sysWriteFile(toHandle(handle), bytes, static_cast<DWORD>(size), &written)) return lastError();
    if (written == 0) return error::diskFull;  // no progress
    if (written >= size) break;
    bytes += written;
    size -= written;
  }
  return 0;
}

FileType fileTypeOf(Handle handle) {
  switch (sysGetFileType(toHandle(handle))) {
    case FILE_TYPE_DISK: return FileType::disk;
    case FILE_TYPE_CHAR: return FileType::character;
    case FILE_TYPE_PIPE: return FileType::pipe;
    default: return FileType::unknown;
  }
}

ErrorCode closeFile(Handle handle) {
  if (!sysCloseHandle(toHandle(handle))) return lastError();
  return 0;
}

void offerFailureToSystem(const void* address) {
  // Only an attached debugger takes a failure from the tool. Without one the
  // system's filter is not asked: it may start the crash debugger that the
  // system names, which then attaches and takes the failure unreported (every
  // Wine prefix names winedbg, to start at once, and Wine starts it whatever
  // the error mode says).
  if (!IsDebuggerPresent()) return;
  // The system sees the failure as an exception of the tool's own, raised at
  // `address`; with a debugger attached it answers EXCEPTION_CONTINUE_SEARCH.
  EXCEPTION_RECORD record{};
  record.ExceptionCode = failureExceptionCode;
  record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
  record.ExceptionAddress = const_cast<void*>(address);
  CONTEXT context{};
  RtlCaptureContext(&context);
  EXCEPTION_POINTERS pointers{&record, &context};
  if (UnhandledExceptionFilter(&pointers) != EXCEPTION_CONTINUE_SEARCH) return;
  // Raised here, in the failing step's frames: the system takes the address
  // of this call, inside the tool, as the exception's. It cannot be continued.
  RtlRaiseException(&record);
  ExitProcess(failureExceptionCode);  // not reached
}

std::size_t moduleOf(const void* address, std::uintptr_t& base, char* path, std::size_t size) {
  MEMORY_BASIC_INFORMATION region;
  if (VirtualQuery(address, &region, sizeof region) == 0 || region.State != MEM_COMMIT) return 0;
  DWORD length = GetModuleFileNameA(static_cast<HMODULE>(region.AllocationBase), path, static_cast<DWORD>(size));
  if (length == 0) return 0;
  path[length < size ? length : size - 1] = '\0';
  base = reinterpret_cast<std::uintptr_t>(region.AllocationBase);
  return length < size ? length : size - 1;
}

std::size_t executablePath(char* path, std::size_t size) {
  DWORD length = GetModuleFileNameA(nullptr, path, static_cast<DWORD>(size));
  if (length >= size) length = static_cast<DWORD>(size - 1);
  path[length] = '\0';
  return length;
}

std::size_t lastComponentOf(const char* path, std::size_t length) {
  // In a double-byte code page a backslash byte may be the second byte of a
  // character, which is no separator: walk the characters from the start.
  std::size_t start = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (IsDBCSLeadByte(static_cast<BYTE>(path[i])) && i + 1 < length) {
      ++i;
    } else if (path[i] == '\\') {
      start = i + 1;
    }
  }
  return start;
}

void convertToConsole(char* text) { CharToOemA(text, text); }

namespace {

void writeStandard(DWORD which, const void* data, std::size_t size) {
  DWORD written;
  WriteFile(GetStdHandle(which), data, static_cast<DWORD>(size), &written, nullptr);
}

}  // namespace

void writeStandardError(const void* data, std::size_t size) { writeStandard(STD_ERROR_HANDLE, data, size); }
void writeStandardOutput(const void* data, std::size_t size) { writeStandard(STD_OUTPUT_HANDLE, data, size); }

void exitProcess(int status) {
#if defined(LISTINGS_REWRITE_COVERAGE)
  __gcov_dump();
#endif
  ExitProcess(static_cast<UINT>(status));
}

bool replaceSystemCall(const char* name, SystemCall call) { return calltable::replace(systemCalls, name, call); }

SystemCall systemCall(const char* name) { return calltable::current(systemCalls, name); }

}  // namespace platform
