// The Windows console program, cross-built, run under Wine in a fresh
// directory as a user runs it, with the output compared byte for byte. The
// 32-bit build is only checked for what it is: this machine cannot run it.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/support.h"

namespace {

using testsupport::escaped;
using testsupport::readFile;
using testsupport::writeFile;

using testsupport::input;
using testsupport::output;

// A Wine prefix of the tests' own, made once, whose crash debugger stays out
// of the way: what the system does with an unhandled failure is its own
// business, and the tool's report ends standard error all the same.
class WinePrefix : public ::testing::Environment {
 public:
  void SetUp() override {
    ::setenv("WINEPREFIX", LISTINGS_REWRITE_WINE_PREFIX, 1);
    ::setenv("WINEDEBUG", "-all", 1);
    ::setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
    const std::string wine = "'" LISTINGS_REWRITE_WINE "' ";
    const std::string aeDebug = R"("HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug")";
    if (!testsupport::exists(LISTINGS_REWRITE_WINE_PREFIX "/system.reg")) {
      ASSERT_EQ(shell(wine + "wineboot -i"), 0);
      ASSERT_EQ(shell(wine + "reg add " + aeDebug + " /v Debugger /d false /f"), 0);
      ASSERT_EQ(shell(wine + "reg add " + aeDebug + " /v Auto /d 1 /f"), 0);
    }
    // One Wine server and its background programs for all the runs, kept a
    // while after the last one. They start here, away from the output that
    // the runs capture, which they would otherwise hold open.
    shell("'" LISTINGS_REWRITE_WINESERVER "' -p30");
    ASSERT_EQ(shell(wine + "wineboot"), 0);
  }

 private:
  static int shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }
};

const auto* const prefix = ::testing::AddGlobalTestEnvironment(new WinePrefix);

testsupport::RunResult runUnderWine(const std::string& directory) {
  return testsupport::runProgram({LISTINGS_REWRITE_WINE, LISTINGS_REWRITE_WINDOWS_EXE}, directory);
}

// The tool's report, found at the end of standard error.
bool endsWithReport(const std::string& err, const std::string& message) {
  std::string tail = ".\r\n" + message + ".\r\n\r\n";
  std::string head = "Exception EInOutError in module listings-rewrite.exe at ";
  std::size_t at = err.rfind(head);
  return at != std::string::npos && err.size() == at + head.size() + 8 + tail.size() &&
         err.compare(at + head.size() + 8, std::string::npos, tail) == 0;
}

TEST(Windows, DropRuleAndLines) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"", "\r\n"},
      {"a", "a\r\n"},
      {"a\n\n", "a\r\n\r\n"},
      {"ab\r\r\ncd\rx\n\x1A" "ef\n", "ab\r\ncdx\r\n"},
      {std::string("a\0b\n", 4), std::string("a\0b\r\n", 5)},
      {"<channel id=\"a\">\r\n<display-name>A1</display-name>\r\n<display-name>A2</display-name>\r\n</channel>\r\n",
       "<channel id=\"a\">\r\n<display-name>A2</display-name>\r\n</channel>\r\n"},
      {"<channel id=1>\n\n<display-name>x\n", "<channel id=1>\r\n\r\n<display-name>x\r\n"},
      {std::string(1000, 'x') + "\n<channel id=1>\n<display-name>\n", std::string(1000, 'x') + "\r\n<channel id=1>\r\n"},
  };
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    writeFile(dir / input, c.in);
    writeFile(dir / output, "old");
    auto result = runUnderWine(dir.path());
    EXPECT_EQ(result.status, 0) << escaped(c.in) << ": " << result.err;
    EXPECT_EQ(escaped(readFile(dir / output)), escaped(c.out));
    EXPECT_EQ(result.out, "");
  }
}

TEST(Windows, MissingInput) {
  testsupport::TempDir dir;
  writeFile(dir / output, "old");
  auto result = runUnderWine(dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(endsWithReport(result.err, "File not found")) << escaped(result.err);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(readFile(dir / output), "old");
}

TEST(Windows, OutputThatCannotBeCreated) {
  testsupport::TempDir dir;
  writeFile(dir / input, "x\n");
  ASSERT_EQ(::mkdir((dir / output).c_str(), 0755), 0);
  auto result = runUnderWine(dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(endsWithReport(result.err, "File access denied")) << escaped(result.err);
}

TEST(Windows, InputAndOutputTheSameFile) {
  for (bool hardLink : {false, true}) {
    testsupport::TempDir dir;
    writeFile(dir / input, "<channel id=1>\n<display-name>x\n");
    int linked = hardLink ? ::link((dir / input).c_str(), (dir / output).c_str())
                          : ::symlink(input, (dir / output).c_str());
    ASSERT_EQ(linked, 0);
    auto result = runUnderWine(dir.path());
    EXPECT_EQ(result.status, 1) << (hardLink ? "hard link" : "symbolic link");
    EXPECT_TRUE(endsWithReport(result.err, "I/O error 32")) << escaped(result.err);
    EXPECT_EQ(readFile(dir / input), "<channel id=1>\n<display-name>x\n");
  }
}

TEST(Windows, OutputToAFullDevice) {
  testsupport::TempDir dir;
  writeFile(dir / input, "x\n");
  ASSERT_EQ(::symlink("/dev/full", (dir / output).c_str()), 0);
  auto result = runUnderWine(dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(endsWithReport(result.err, "I/O error 112")) << escaped(result.err);
}

// The 32-bit build: a PE32 image for i386, for the console subsystem.
TEST(Windows, ThirtyTwoBitBuildIsAPe32ConsoleProgram) {
  std::string image = readFile(LISTINGS_REWRITE_WINDOWS_EXE_32);
  auto u16 = [&](std::size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(image.at(at)) |
                                                                static_cast<unsigned char>(image.at(at + 1)) << 8); };
  ASSERT_EQ(image.substr(0, 2), "MZ");
  std::size_t pe = u16(0x3C) | u16(0x3E) << 16;
  ASSERT_EQ(image.substr(pe, 4), std::string("PE\0\0", 4));
  EXPECT_EQ(u16(pe + 4), 0x14Cu) << "machine: i386";
  std::size_t optional = pe + 24;
  EXPECT_EQ(u16(optional), 0x10Bu) << "PE32, not PE32+";
  EXPECT_EQ(u16(optional + 68), 3u) << "the console subsystem";
}

}  // namespace
