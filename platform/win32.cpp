// Win32 implementation of the platform layer.
// Implementation here must contain only code valid on every Windows version
// the tool runs on, 32-bit and 64-bit.

#include "platform/platform.h"

#include <cstring>

#include <windows.h>

// Raises an exception from its caller's frame: the exception's address is
// the return point of this call. (ntdll; the headers do not declare it.)
extern "C" __declspec(dllimport) VOID NTAPI RtlRaiseException(PEXCEPTION_RECORD record);

namespace platform {

void prepareProcess() {
  // A console program: the system shows no dialog for a missing disk or a
  // crash; failures are the tool's to report, on standard error.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

ErrorCode errorCodeOf(int systemError) { return systemError; }

namespace {

HANDLE toHandle(Handle handle) { return reinterpret_cast<HANDLE>(handle); }

ErrorCode open(const char* name, DWORD access, DWORD disposition, Handle& handle) {
  HANDLE file = CreateFileA(name, access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return static_cast<ErrorCode>(GetLastError());
  handle = reinterpret_cast<Handle>(file);
  return 0;
}

}  // namespace

ErrorCode openForReading(const char* name, Handle& handle) {
  return open(name, GENERIC_READ, OPEN_EXISTING, handle);
}

ErrorCode createForWriting(const char* name, Handle& handle) {
  return open(name, GENERIC_WRITE, CREATE_ALWAYS, handle);
}

ErrorCode readBlock(Handle handle, void* buffer, std::size_t size, std::size_t& count) {
  DWORD got = 0;
  if (!ReadFile(toHandle(handle), buffer, static_cast<DWORD>(size), &got, nullptr)) {
    return static_cast<ErrorCode>(GetLastError());
  }
  count = got;
  return 0;
}

ErrorCode writeBlock(Handle handle, const void* data, std::size_t size) {
  auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(toHandle(handle), bytes, static_cast<DWORD>(size), &written, nullptr)) {
      return static_cast<ErrorCode>(GetLastError());
    }
    if (written == 0) return error::diskFull;  // no progress
    bytes += written;
    size -= written;
  }
  return 0;
}

FileType fileTypeOf(Handle handle) {
  switch (GetFileType(toHandle(handle))) {
    case FILE_TYPE_DISK: return FileType::disk;
    case FILE_TYPE_CHAR: return FileType::character;
    case FILE_TYPE_PIPE: return FileType::pipe;
    default: return FileType::unknown;
  }
}

ErrorCode closeFile(Handle handle) {
  if (!CloseHandle(toHandle(handle))) return static_cast<ErrorCode>(GetLastError());
  return 0;
}

void offerFailureToSystem(const void* address) {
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

void exitProcess(int status) { ExitProcess(static_cast<UINT>(status)); }

// The raw calls are the system's own here; tests replace none of them.
bool replaceSystemCall(const char*, SystemCall) { return false; }
SystemCall systemCall(const char*) { return nullptr; }

}  // namespace platform
