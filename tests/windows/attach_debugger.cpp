// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// A small debugger for the Windows tests: starts the program named by its
// argument under debugging, lets every event through, and prints on
// standard output each exception that reaches it (its code, where it lies
// and whether it is the first or the last chance) and the exit code.
//   attach-debugger.exe PROGRAM

#include <windows.h>

#include <cstdint>
#include <cstdio>

namespace {

// The load address and size of the program's image in the debuggee.
struct Image {
  std::uintptr_t base = 0;
  std::uintptr_t size = 0;
};

Image imageOf(HANDLE process, void* base) {
  Image image;
  image.base = reinterpret_cast<std::uintptr_t>(base);
  LONG header = 0;
  DWORD sizeOfImage = 0;
  SIZE_T got = 0;
  // The PE header's place, then the optional header's SizeOfImage, at the
  // same offset in PE32 and PE32+.
  if (ReadProcessMemory(process, static_cast<char*>(base) + 0x3C, &header, sizeof header, &got) &&
      ReadProcessMemory(process, static_cast<char*>(base) + header + 24 + 56, &sizeOfImage, sizeof sizeOfImage, &got)) {
    image.size = sizeOfImage;
  }
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: attach-debugger PROGRAM\n");
    return 2;
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(argv[1], nullptr, nullptr, nullptr, TRUE, DEBUG_ONLY_THIS_PROCESS, nullptr, nullptr, &startup,
                      &process)) {
    std::fprintf(stderr, "cannot start %s: error %lu\n", argv[1], GetLastError());
    return 2;
  }
  Image image;
  for (;;) {
    DEBUG_EVENT event;
    if (!WaitForDebugEvent(&event, INFINITE)) return 2;
    DWORD status = DBG_CONTINUE;
    switch (event.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT:
        image = imageOf(event.u.CreateProcessInfo.hProcess, event.u.CreateProcessInfo.lpBaseOfImage);
        if (event.u.CreateProcessInfo.hFile != nullptr) CloseHandle(event.u.CreateProcessInfo.hFile);
        break;
      case LOAD_DLL_DEBUG_EVENT:
        if (event.u.LoadDll.hFile != nullptr) CloseHandle(event.u.LoadDll.hFile);
        break;
      case EXCEPTION_DEBUG_EVENT: {
        const EXCEPTION_RECORD& record = event.u.Exception.ExceptionRecord;
        auto address = reinterpret_cast<std::uintptr_t>(record.ExceptionAddress);
        bool inProgram = address >= image.base && address - image.base < image.size;
        // The system's own breakpoint at the start is not the program's.
        if (record.ExceptionCode != EXCEPTION_BREAKPOINT) {
          std::printf("exception %08lX %s %s chance, flags %lX\n", record.ExceptionCode,
                      inProgram ? "in the program" : "outside the program",
                      event.u.Exception.dwFirstChance ? "first" : "last", record.ExceptionFlags);
          std::fflush(stdout);
          status = DBG_EXCEPTION_NOT_HANDLED;
        }
        break;
      }
      case EXIT_PROCESS_DEBUG_EVENT:
        std::printf("exit %08lX\n", event.u.ExitProcess.dwExitCode);
        return 0;
      default:
        break;
    }
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
  }
}
