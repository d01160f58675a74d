// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// A stand-in for the tool in the Windows tests: writes the start of a
// Listings.xml in the working directory, then ends with the exit code of an
// access violation (0xC0000005, negative as a signed number), as a tool that
// crashed halfway through its output would.
//   crashed-tool.exe

#include <windows.h>

#include <cstdio>

int main() {
  std::FILE* file = std::fopen("Listings.xml", "wb");
  if (file == nullptr) return 2;
  std::fputs("<channel id=\"a\">\r\n", file);
  std::fclose(file);
  ExitProcess(EXCEPTION_ACCESS_VIOLATION);
}
