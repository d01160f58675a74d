// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// The failure report's text, on every system: the I/O messages, the report
// of a failure and the address it names, and the fallback report.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <regex>
#include <string>

#include "failure/failure.h"
#include "failure/report.h"
#include "tests/support.h"

namespace {

using testsupport::escaped;

// The file name of this test program, which the reports below name.
#if defined(_WIN32)
constexpr const char* testProgram = "unit_tests.exe";
#else
constexpr const char* testProgram = "unit_tests";
#endif

class Failing : public failure::Exception {
 public:
  explicit Failing(std::string_view message) : Exception(message) {}
  const char* className() const noexcept override { return "EFailing"; }
};

std::string report(const failure::Exception& failure, const void* address) {
  char text[failure::reportLimit + 1];
  std::size_t length = failure::formatReport(failure, address, text);
  EXPECT_EQ(text[length], '\0');
  return std::string(text, length);
}

TEST(FailureMessages, IOMessageTableAndNumbers) {
  struct Case {
    failure::IOResult code;
    const char* message;
  } cases[] = {
      {2, "File not found"},
      {3, "Invalid filename"},
      {4, "Too many open files"},
      {5, "File access denied"},
      {100, "Read beyond end of file"},
      {101, "Disk full"},
      {106, "Invalid numeric input"},
      {32, "I/O error 32"},
      {112, "I/O error 112"},
      {105, "I/O error 105"},
      {1, "I/O error 1"},
      {-7, "I/O error -7"},
      {2147483647, "I/O error 2147483647"},
      {-2147483647 - 1, "I/O error -2147483648"},
  };
  for (const auto& c : cases) {
    failure::EInOutError error(c.code);
    EXPECT_EQ(error.message(), c.message);
    EXPECT_EQ(error.code(), c.code);
    EXPECT_STREQ(error.className(), "EInOutError");
  }
}

TEST(FailureReport, TextAndEndMark) {
  // An address inside this test program: the report names it and the offset.
  const void* address = reinterpret_cast<const void*>(&report);
  struct Case {
    std::string message;
    std::string secondLine;
  } cases[] = {
      {"File not found", "File not found."},
      {"Ends with a period.", "Ends with a period."},
      {"", ""},
      {"Two..", "Two.."},
      {std::string("a\0b", 3), std::string("a\0b.", 4)},
  };
  const std::regex firstLine("Exception EFailing in module " + std::string(testProgram) + " at [0-9A-F]{8}\\.\r\n");
  for (const auto& c : cases) {
    std::string text = report(Failing(c.message), address);
    std::size_t lineEnd = text.find("\r\n") + 2;
    EXPECT_TRUE(std::regex_match(text.substr(0, lineEnd), firstLine)) << escaped(text);
    EXPECT_EQ(text.substr(lineEnd), c.secondLine + "\r\n");
  }
}

TEST(FailureReport, AddressIsTheOffsetFromTheModulesLoadAddress) {
  const void* first = reinterpret_cast<const void*>(&report);
  const void* second = reinterpret_cast<const char*>(first) + 0x123;
  auto digits = [](const std::string& text) {
    return std::stoul(text.substr(text.find(" at ") + 4, 8), nullptr, 16);
  };
  EXPECT_EQ(digits(report(Failing("x"), second)) - digits(report(Failing("x"), first)), 0x123u);
  // No module holds the null address: the executable is named, at 0.
  EXPECT_EQ(report(Failing("x"), nullptr),
            "Exception EFailing in module " + std::string(testProgram) + " at 00000000.\r\nx.\r\n");
}

// An address that no module holds: the executable is named, with the
// address less 0x1000 (its low 32 bits). One in the heap, whose memory
// belongs to no module, and the highest, about which the system answers
// nothing at all.
TEST(FailureReport, AddressOutsideEveryModuleNamesTheExecutable) {
  auto block = std::make_unique<char[]>(64);
  for (auto address : {reinterpret_cast<std::uintptr_t>(block.get()), ~std::uintptr_t{0}}) {
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>((address - 0x1000) & 0xFFFFFFFFu));
    EXPECT_EQ(report(Failing("x"), reinterpret_cast<const void*>(address)),
              "Exception EFailing in module " + std::string(testProgram) + " at " + digits + ".\r\nx.\r\n");
  }
}

TEST(FailureReport, TextStopsAt1023Bytes) {
  std::string message(2000, 'm');
  std::string text = report(Failing(message), nullptr);
  EXPECT_EQ(text.size(), 1023u);
  EXPECT_EQ(text.substr(0, 42 + std::strlen(testProgram)),
            "Exception EFailing in module " + std::string(testProgram) + " at 00000000.");
  EXPECT_EQ(text.back(), 'm');
}

TEST(FailureReport, FallbackText) {
  char text[failure::fallbackReportSize];
  failure::formatFallbackReport(203, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(0x5A5A12AB34CDull)), text);
  EXPECT_EQ(std::string(text, sizeof text), std::string("Runtime error 203 at 12AB34CD\0", 30));
}

}  // namespace
