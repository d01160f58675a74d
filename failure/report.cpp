// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// The failure report, the fallback report and the process around the entry
// point. Nothing here allocates once start-up is done: the report must be
// written when memory has run out.

#include "failure/report.h"

#include <cstring>
#include <new>

#include "platform/platform.h"

namespace failure {
namespace {

// Writes `value` at `out` as exactly 8 hexadecimal digits, upper case, with
// leading zeros: the form of every address the tool prints.
void writeHex8(char* out, std::uint32_t value) {
  for (int i = 7; i >= 0; --i, value >>= 4) out[i] = "0123456789ABCDEF"[value & 0xF];
}

// Fills a fixed buffer; what does not fit is cut off.
class ReportText {
 public:
  ReportText(char* buffer, std::size_t limit) : buffer_(buffer), limit_(limit) {}

  void add(std::string_view text) {
    std::size_t taken = text.size() < limit_ - size_ ? text.size() : limit_ - size_;
    std::memcpy(buffer_ + size_, text.data(), taken);
    size_ += taken;
  }

  void addHex8(std::uint32_t value) {
    char digits[8];
    writeHex8(digits, value);
    add(std::string_view(digits, 8));
  }

  std::size_t finish() {
    buffer_[size_] = '\0';
    return size_;
  }

 private:
  char* buffer_;
  std::size_t limit_;
  std::size_t size_ = 0;
};

constexpr std::size_t modulePathSize = 261;
constexpr std::size_t moduleNameLimit = 260;

// The module that holds `address` and the offset of `address` from its load
// address. When no module can be found, the executable, and the address
// less 0x1000.
std::uint32_t locate(const void* address, char* path, std::string_view& name) {
  std::uintptr_t base = 0;
  std::size_t length = platform::moduleOf(address, base, path, modulePathSize);
  std::uintptr_t offset;
  if (length != 0) {
    offset = reinterpret_cast<std::uintptr_t>(address) - base;
  } else {
    length = platform::executablePath(path, modulePathSize);
    offset = address != nullptr ? reinterpret_cast<std::uintptr_t>(address) - 0x1000 : 0;
  }
  name = std::string_view(path, length).substr(platform::lastComponentOf(path, length));
  if (name.size() > moduleNameLimit) name = name.substr(0, moduleNameLimit);
  // The report shows 8 digits: the low 32 bits of the offset.
  return static_cast<std::uint32_t>(offset);
}

// Writes the report of `failure` to standard error.
void writeReport(const Exception& failure, const void* address) {
  char text[reportLimit + 1];
  formatReport(failure, address, text);
  platform::convertToConsole(text);
  platform::writeStandardError(text, std::strlen(text));
  platform::writeStandardError("\r\n", 2);
}

// The failure machinery is not set up: the fallback report on standard
// output, and the end of the process.
[[noreturn]] void startupFailure(const void* address) {
  char text[fallbackReportSize];
  formatFallbackReport(exitStartupFailure, address, text);
  platform::writeStandardOutput(text, fallbackReportSize);
  platform::writeStandardOutput("\r\n", 2);
  platform::exitProcess(exitStartupFailure);
}

// Makes the one EOutOfMemory instance; when memory runs out, the failure
// address is the return point of this call.
[[gnu::noinline]] void makeOutOfMemory(StartupAllocator allocate) {
  void* memory = allocate(sizeof(EOutOfMemory));
  if (memory == nullptr) startupFailure(returnPoint(__builtin_return_address(0)));
  outOfMemory = new (memory) EOutOfMemory();
}

// Undoes start-up and ends the process.
[[noreturn]] void shutDown(int status) {
  EHeapException::release(outOfMemory);
  outOfMemory = nullptr;
  platform::exitProcess(status);
}

}  // namespace

std::size_t formatReport(const Exception& failure, const void* address, char* text) {
  char path[modulePathSize];
  std::string_view moduleName;
  std::uint32_t offset = locate(address, path, moduleName);
  std::string_view message = failure.message();
  bool needsPeriod = !message.empty() && message.back() != '.';

  // "Exception %s in module %s at %p.\r\n%s%s\r\n"
  ReportText report(text, reportLimit);
  report.add("Exception ");
  report.add(failure.className());
  report.add(" in module ");
  report.add(moduleName);
  report.add(" at ");
  report.addHex8(offset);
  report.add(".\r\n");
  report.add(message);
  report.add(needsPeriod ? "." : "");
  report.add("\r\n");
  return report.finish();
}

void formatFallbackReport(int status, const void* address, char* text) {
  // "Runtime error     at 00000000": the status fills the 15th to 17th
  // characters, the address (its low 32 bits) the 22nd to 29th.
  std::memcpy(text, "Runtime error     at 00000000", 29);
  text[29] = '\0';
  for (int i = 16; i >= 14; --i, status /= 10) text[i] = static_cast<char>('0' + status % 10);
  writeHex8(text + 21, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address)));
}

void runProcess(void (*entryPoint)(), StartupAllocator allocate) {
  platform::prepareProcess();
  // Start-up: the handler below is in place from here on; the texts of the
  // I/O message table are constants and need no preparing; the EOutOfMemory
  // instance is made.
  makeOutOfMemory(allocate);
  try {
    entryPoint();
  } catch (const Raised& raised) {
    // The system has been asked at the raise, and lets the tool report.
    writeReport(*raised.failure, raised.address);
    shutDown(exitFailure);
  }
  shutDown(exitSuccess);
}

}  // namespace failure
