// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// The raw calls that read and write replaced for tests, on Windows.

#include "tests/system_calls.h"

#include <windows.h>

#include <type_traits>
#include <utility>

namespace testsupport {
namespace {

// These stand outside the classes because a raw call is a plain function pointer, which can carry
// no state of its own.
std::function<int()> readAnswer;
std::function<int(std::size_t)> writeAnswer;

BOOL WINAPI answeredRead(HANDLE file, LPVOID buffer, DWORD size, LPDWORD got, LPOVERLAPPED overlapped) {
  if (int error = readAnswer()) {
    SetLastError(static_cast<DWORD>(error));
    return FALSE;
  }
  return ReadFile(file, buffer, size, got, overlapped);
}
// replaceSystemCall casts the pointer, so the compiler would accept a wrong signature or calling
// convention there; this check stops it here.
static_assert(std::is_same_v<decltype(&answeredRead), decltype(&ReadFile)>);

BOOL WINAPI answeredWrite(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
  // Asked before anything is written, so a write made to fail leaves the file as it was.
  if (int error = writeAnswer(size)) {
    SetLastError(static_cast<DWORD>(error));
    return FALSE;
  }
  return WriteFile(file, data, size, written, overlapped);
}
static_assert(std::is_same_v<decltype(&answeredWrite), decltype(&WriteFile)>);

}  // namespace

ScopedReads::ScopedReads(std::function<int()> answer) : call_("ReadFile", &answeredRead) {
  readAnswer = std::move(answer);
}
// Destroying call_ puts the system's call back; the answer stays stored, uncalled, until the next
// object replaces it.
ScopedReads::~ScopedReads() = default;

ScopedWrites::ScopedWrites(std::function<int(std::size_t)> answer) : call_("WriteFile", &answeredWrite) {
  writeAnswer = std::move(answer);
}
ScopedWrites::~ScopedWrites() = default;

}  // namespace testsupport
