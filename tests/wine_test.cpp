// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// A Windows console program, cross-built, run under Wine in a fresh
// directory as a user runs it, with the output compared byte for byte. Built
// once for each program: the 64-bit one under Wine on this processor, the
// 32-bit one under 32-bit Wine inside qemu-i386.

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <locale.h>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/model.h"
#include "tests/support.h"
#include "tests/symbols.h"

namespace {

using testsupport::escaped;
using testsupport::readFile;
using testsupport::writeFile;

using testsupport::input;
using testsupport::output;

// Why the program cannot be run here; empty when it can. Its tests were
// asked for (the build names the program), so each then fails, saying why:
// a suite that cannot run must not pass as skipped.
std::string cannotRun;
// Why the Wine prefix of the tests could not be made; empty when it was.
std::string prefixFailure;

#if LISTINGS_REWRITE_WINE_EMULATED
std::string firstLineOf(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

// Wine for 32-bit Windows is itself an i386 program, and starts further i386
// programs of its own: the kernel must hand those to qemu-i386.
std::string emulationMissing() {
  if (std::string(LISTINGS_REWRITE_WINE).empty()) return "32-bit Wine is not installed (wine32:i386)";
  if (!testsupport::exists("/usr/bin/qemu-i386")) return "qemu-i386 is not installed (qemu-user)";
  if (firstLineOf("/proc/sys/fs/binfmt_misc/qemu-i386") != "enabled") {
    return "i386 programs are not handed to qemu-i386 (no binfmt_misc entry qemu-i386; .ci/install makes it)";
  }
  return "";
}
#else
std::string emulationMissing() { return ""; }
#endif

// Whether the registry file of `prefix` holds the crash debugger that
// earlier versions of these tests set: none. (The file is what the Wine
// server last saved, which may be some time after a change.)
bool crashDebuggerTurnedOff(const std::string& prefix) {
  std::ifstream registry(prefix + "/system.reg");
  bool inSection = false;
  for (std::string line; std::getline(registry, line);) {
    if (line.rfind("[", 0) == 0) {
      inSection = line.rfind(R"([Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug])", 0) == 0;
    } else if (inSection && line == R"("Debugger"="false")") {
      return true;
    }
  }
  return false;
}

// A Wine prefix of the tests' own, made once, left as Wine makes it: its
// crash debugger, which Wine starts on a failure that nothing handles, stays
// in place, and the tool reports its failures all the same.
class WinePrefix : public ::testing::Environment {
 public:
  void SetUp() override {
    cannotRun = emulationMissing();
    if (!cannotRun.empty()) return;
    ::setenv("WINEPREFIX", LISTINGS_REWRITE_WINE_PREFIX, 1);
    ::setenv("WINEARCH", LISTINGS_REWRITE_WINE_ARCH, 1);
    ::setenv("WINEDEBUG", "-all", 1);
    ::setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
    // Room below which qemu keeps the 32-bit address space: Wine maps its
    // shared data there. (Higher values are slow to start; lower ones fail.)
    ::setenv("QEMU_RESERVED_VA", "0x81000000", 1);
    const std::string wine = "'" LISTINGS_REWRITE_WINE "' ";
    const std::string server = "'" LISTINGS_REWRITE_WINESERVER "' ";
    // Earlier versions of these tests turned the crash debugger off: such a
    // prefix is made again.
    if (crashDebuggerTurnedOff(LISTINGS_REWRITE_WINE_PREFIX)) {
      if (serverRunning()) shell(server + "-k");
      std::filesystem::remove_all(LISTINGS_REWRITE_WINE_PREFIX);
    }
    // One Wine server and its background programs for all the runs, kept a
    // while after the last one, and shared by the test programs that run one
    // after another. They start here, away from the output that the runs
    // capture, which they would otherwise hold open.
    if (serverRunning()) return;
    // A prefix that cannot be made fails every test (an assertion here would
    // have them all reported skipped). Making one is tried twice: under a
    // heavy load Wine's first start may give up, or wait for ever on a
    // program of its own (under qemu, the install of its registry has been
    // seen to), so each step has five minutes. Once made, the server and
    // every program the making left are ended, and the prefix is booted
    // afresh: a program stuck since would keep the server, and with it the
    // prefix, from ever being free again.
    const std::string limited = "timeout -k 10 300 ";
    for (int attempt = 1;; ++attempt) {
      std::filesystem::create_directories(LISTINGS_REWRITE_WINE_PREFIX);
      shell(server + "-p60");  // returns once the server is ready
      int made = 0;
      if (!testsupport::exists(LISTINGS_REWRITE_WINE_PREFIX "/system.reg")) {
        made = shell(limited + wine + "wineboot -i");
        if (made == 0) {
          shell(server + "-k");
          shell(server + "-w");
          shell(server + "-p60");
        }
      }
      if (made == 0) made = shell(limited + wine + "wineboot");
      if (made == 0) {
        prefixFailure.clear();
        return;
      }
      prefixFailure = "the Wine prefix " LISTINGS_REWRITE_WINE_PREFIX " could not be made: wineboot gave " +
                      std::to_string(made);
      if (attempt == 2) return;
      shell(server + "-k");
      std::filesystem::remove_all(LISTINGS_REWRITE_WINE_PREFIX);
    }
  }

 private:
  // Runs `command` with no stream or descriptor of this process: the server
  // and the programs it starts outlive the command and would hold them open.
  static int shell(const std::string& command) {
    return testsupport::runProgram({"/bin/sh", "-c", "exec " + command + " >/dev/null 2>&1"}, ".").status;
  }

  // Whether a Wine server of this prefix runs: a process of the server whose
  // environment names the prefix.
  static bool serverRunning() {
    const std::string prefix = std::string("WINEPREFIX=") + LISTINGS_REWRITE_WINE_PREFIX;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      std::ifstream comm(entry.path() / "comm");
      std::string name;
      if (!std::getline(comm, name) || name.rfind("wineserver", 0) != 0) continue;
      std::ifstream environment(entry.path() / "environ");
      for (std::string variable; std::getline(environment, variable, '\0');) {
        if (variable == prefix) return true;
      }
    }
    return false;
  }
};

const auto* const prefix = ::testing::AddGlobalTestEnvironment(new WinePrefix);

class Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!cannotRun.empty()) FAIL() << "the program cannot be run here: " << cannotRun;
    if (!prefixFailure.empty()) FAIL() << prefixFailure;
  }
};

testsupport::RunResult runUnderWine(const std::string& directory, const testsupport::RunOptions& options = {},
                                    const std::string& program = LISTINGS_REWRITE_WINDOWS_EXE) {
  return testsupport::runProgram({LISTINGS_REWRITE_WINE, program}, directory, options);
}

// Whether standard error holds the tool's report, whole and once. Wine and
// the emulator may print lines of their own before it and after it (a
// background program that crashed, a thread torn down at the end); those end
// in LF alone, while every line of the tool's ends in CR LF.
bool holdsReport(const std::string& err, const std::string& message,
                 const std::string& module = "listings-rewrite.exe") {
  std::string head = "Exception EInOutError in module " + module + " at ";
  std::string tail = ".\r\n" + message + ".\r\n\r\n";
  std::size_t at = err.find(head);
  if (at == std::string::npos || err.find("Exception ", at + 1) != std::string::npos) return false;
  std::size_t end = at + head.size() + 8 + tail.size();
  if (err.compare(at + head.size() + 8, tail.size(), tail) != 0) return false;
  for (std::size_t i = at + head.size(); i < at + head.size() + 8; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(err[i])) || std::islower(static_cast<unsigned char>(err[i]))) {
      return false;
    }
  }
  return err.find('\r') == at + head.size() + 9 && err.find('\r', end) == std::string::npos;
}

// The 8 digits of the address in the report that `err` holds; empty when it
// holds none.
std::string reportDigits(const std::string& err) {
  std::size_t at = err.find("Exception ");
  if (at == std::string::npos) return "";
  at = err.find(" at ", at);
  return at == std::string::npos ? "" : err.substr(at + 4, 8);
}

// Empty when the report in `err`, printed by `program`, names the place of
// the check after `step`, as the Windows toolchain's binutils find it in the
// program; otherwise what it names.
std::string misplacedCheck(const std::string& err, model::Step step,
                           const std::string& program = LISTINGS_REWRITE_WINDOWS_EXE) {
  std::string digits = reportDigits(err);
  if (digits.size() != 8) return "no address in " + escaped(err);
  return symbols::misplaced(symbols::ofThisBuild(), program, digits, symbols::checkPlace(step));
}

TEST_F(Windows, DropRuleAndLines) {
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
      // Long Lines, which the vector scans cut into Chunks.
      {std::string(1000, 'x') + "\n<channel id=1>" + std::string(100, ' ') + "\n" + std::string(70, ' ') +
           "<display-name>\n",
       std::string(1000, 'x') + "\r\n<channel id=1>" + std::string(100, ' ') + "\r\n"},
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

// In a prefix as Wine makes it, whose crash debugger would take a failure
// handed to the system.
TEST_F(Windows, MissingInputEndsWithTheReportAndExitStatus1) {
  // Asked of Wine itself: its server saves the registry to the prefix's files
  // only now and then.
  testsupport::TempDir here;
  auto debugger = testsupport::runProgram(
      {LISTINGS_REWRITE_WINE, "reg", "query", R"(HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug)"},
      here.path());
  EXPECT_TRUE(std::regex_search(debugger.out, std::regex(R"(Debugger\s+REG_SZ\s+winedbg --auto %ld %ld\r?\n)")) &&
              std::regex_search(debugger.out, std::regex(R"(Auto\s+REG_SZ\s+1\r?\n)")))
      << "the prefix is not as Wine makes it: " << escaped(debugger.out);
  testsupport::TempDir dir;
  writeFile(dir / output, "old");
  auto result = runUnderWine(dir.path());
  EXPECT_EQ(result.status, 1) << "the report's status, not the language runtime's abort";
  EXPECT_TRUE(holdsReport(result.err, "File not found")) << escaped(result.err);
  EXPECT_EQ(misplacedCheck(result.err, model::Step::openInput), "");
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(readFile(dir / output), "old");
}

TEST_F(Windows, OutputThatCannotBeCreated) {
  testsupport::TempDir dir;
  writeFile(dir / input, "x\n");
  ASSERT_EQ(::mkdir((dir / output).c_str(), 0755), 0);
  auto result = runUnderWine(dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(holdsReport(result.err, "File access denied")) << escaped(result.err);
  EXPECT_EQ(misplacedCheck(result.err, model::Step::createOutput), "");
}

TEST_F(Windows, InputAndOutputTheSameFile) {
  for (bool hardLink : {false, true}) {
    testsupport::TempDir dir;
    writeFile(dir / input, "<channel id=1>\n<display-name>x\n");
    int linked = hardLink ? ::link((dir / input).c_str(), (dir / output).c_str())
                          : ::symlink(input, (dir / output).c_str());
    ASSERT_EQ(linked, 0);
    auto result = runUnderWine(dir.path());
    EXPECT_EQ(result.status, 1) << (hardLink ? "hard link" : "symbolic link");
    EXPECT_TRUE(holdsReport(result.err, "I/O error 32")) << escaped(result.err);
    EXPECT_EQ(readFile(dir / input), "<channel id=1>\n<display-name>x\n");
  }
}

TEST_F(Windows, InputThatIsADirectory) {
  testsupport::TempDir dir;
  ASSERT_EQ(::mkdir((dir / input).c_str(), 0755), 0);
  writeFile(dir / output, "old");
  auto result = runUnderWine(dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(holdsReport(result.err, "File access denied")) << escaped(result.err);
  EXPECT_EQ(readFile(dir / output), "old");
}

// Sets or clears the immutable flag of `path`; false where its file system
// keeps no such flag.
bool makeImmutable(const std::string& path, bool immutable) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

TEST_F(Windows, ReadOnlyOutputKeepsItsContent) {
  testsupport::TempDir dir;
  writeFile(dir / input, "x\n");
  writeFile(dir / output, "old");
  ASSERT_EQ(::chmod((dir / output).c_str(), 0444), 0);
  // Wine run by root writes a file whatever its mode says, as root may: for
  // root the file is made immutable as well.
  struct Immutable {
    std::string path;
    ~Immutable() {
      if (!path.empty()) makeImmutable(path, false);
    }
  } immutable;
  if (::geteuid() == 0) {
    if (!makeImmutable(dir / output, true)) {
      GTEST_SKIP() << "run by root, and the file system of " << dir.path() << " keeps no immutable flag";
    }
    immutable.path = dir / output;
  }
  auto result = runUnderWine(dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(holdsReport(result.err, "File access denied")) << escaped(result.err);
  EXPECT_EQ(readFile(dir / output), "old");
}

// Listings.xml on a full disk: a tmpfs of 64 KiB, most of it taken by the
// input. The file keeps whole blocks, as many as fit.
TEST_F(Windows, OutputToAFullDisk) {
  testsupport::TempDir dir;
  const std::string disk = dir / "disk";
  ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "a small tmpfs cannot be mounted here (that needs root): " << std::strerror(errno);
  }
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{disk};
  std::string listings, expected;
  for (int i = 0; listings.size() < 40000; ++i) {
    std::string line = "<programme>" + std::to_string(i) + "</programme>";
    listings += line + "\n";
    expected += line + "\r\n";
  }
  writeFile(disk + "/" + input, listings);
  auto result = runUnderWine(disk);
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(holdsReport(result.err, "I/O error 112")) << escaped(result.err);
  std::string written = readFile(disk + "/" + output);
  EXPECT_EQ(written.size() % 128, 0u) << written.size() << " bytes";
  EXPECT_GT(written.size(), 0u);
  EXPECT_LT(written.size(), expected.size());
  EXPECT_TRUE(expected.compare(0, written.size(), written) == 0) << "the output's first bytes";
  EXPECT_TRUE(readFile(disk + "/" + input) == listings);
}

TEST_F(Windows, OutputToAFullDevice) {
  testsupport::TempDir dir;
  writeFile(dir / input, "x\n");
  ASSERT_EQ(::symlink("/dev/full", (dir / output).c_str()), 0);
  auto result = runUnderWine(dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(holdsReport(result.err, "I/O error 112")) << escaped(result.err);
  EXPECT_EQ(misplacedCheck(result.err, model::Step::writeLine), "");
}

// Two runs in one directory at once. The input is a FIFO that this test
// holds open, so both runs wait in it after opening their files: the one that
// created the output first keeps it, the other cannot create it. Only then
// does the input arrive.
TEST_F(Windows, TwoRunsAtOnce) {
  testsupport::TempDir dir;
  std::string listings;
  for (int i = 0; i < 500; ++i) listings += "<channel id=" + std::to_string(i) + ">\n<display-name>x\n<display-name>y\n";
  // (A run of the 32-bit program under qemu on a loaded machine may take a
  // minute: each step waits five.)
  auto two = testsupport::runTwoAtOnce({LISTINGS_REWRITE_WINE, LISTINGS_REWRITE_WINDOWS_EXE}, dir.path(), dir / input,
                                       listings, std::chrono::minutes(5));
  const auto& results = two.results;
  EXPECT_FALSE(two.killed) << "a run still going at a deadline was killed";
  EXPECT_FALSE(two.outputCutShort);

  const auto& winner = results[0].status == 0 ? results[0] : results[1];
  const auto& loser = results[0].status == 0 ? results[1] : results[0];
  EXPECT_EQ(winner.status, 0) << escaped(winner.err);
  EXPECT_EQ(loser.status, 1);
  EXPECT_TRUE(holdsReport(loser.err, "I/O error 32")) << escaped(loser.err);
  std::string expected;
  for (int i = 0; i < 500; ++i) expected += "<channel id=" + std::to_string(i) + ">\r\n<display-name>y\r\n";
  EXPECT_TRUE(readFile(dir / output) == expected) << "the output is whole";
}

TEST_F(Windows, StandardErrorClosedStillExits1) {
  testsupport::TempDir dir;
  testsupport::RunOptions options;
  options.closeDescriptors = {2};
  auto result = runUnderWine(dir.path(), options);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
}

// The reason beside `name` in the skips that the caller allows, one
// "name: reason" a line in LISTINGS_REWRITE_ALLOWED_SKIPS (.ci/run-ctest
// sets it); empty when `name` is not listed.
std::string allowedSkipReason(const std::string& name) {
  const char* allowed = std::getenv("LISTINGS_REWRITE_ALLOWED_SKIPS");
  std::istringstream lines(allowed != nullptr ? allowed : "");
  const std::string key = name + ": ";
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, key.size(), key) == 0) return line.substr(key.size());
  }
  return "";
}

// The Windows unit-test program of the same build (tests/unit_tests.exe
// beside the tool), run whole under Wine as this one test: each of its tests
// that fails, is disabled, or skips without the allowed reason fails this
// test, by name.
TEST_F(Windows, UnitTests) {
  const std::string program = LISTINGS_REWRITE_WINDOWS_UNIT_TESTS;
  ASSERT_TRUE(testsupport::exists(program))
      << program << " is missing: the Windows build makes it where GoogleTest's sources are "
      << "(apt-get install googletest)";
  testsupport::TempDir dir;
  testsupport::RunOptions options;
  options.arguments = {"--gtest_output=xml:results.xml"};
  auto result = runUnderWine(dir.path(), options, program);
  const std::string results = testsupport::exists(dir / "results.xml") ? readFile(dir / "results.xml") : "";
  auto attribute = [](const std::string& element, const std::string& name) {
    std::size_t at = element.find(" " + name + "=\"");
    if (at == std::string::npos) return std::string();
    at += name.size() + 3;
    return element.substr(at, element.find('"', at) - at);
  };
  // The program's own words, with GoogleTest's marks defused: ctest takes a
  // test whose output holds "[  SKIPPED ]" for skipped.
  auto defused = [](std::string words) {
    for (std::size_t at = words.find("[  "); at != std::string::npos; at = words.find("[  ", at)) words.erase(at + 1, 1);
    return words;
  };
  auto text = [&defused](const std::string& element, const std::string& tag) {
    std::size_t at = element.find("<" + tag);
    if (at == std::string::npos) return std::string();
    at = element.find("<![CDATA[", at);
    if (at == std::string::npos) return std::string();
    at += 9;
    return defused(element.substr(at, element.find("]]>", at) - at));
  };
  int tests = 0;
  for (std::size_t at = results.find("<testcase "); at != std::string::npos;) {
    std::size_t next = results.find("<testcase ", at + 1);
    const std::string element = results.substr(at, next - at);
    const std::string name = attribute(element, "classname") + "." + attribute(element, "name");
    ++tests;
    if (element.find("<failure") != std::string::npos) {
      ADD_FAILURE() << name << " failed under Wine:\n" << text(element, "failure");
    } else if (attribute(element, "result") == "skipped") {
      // A skip counts as a failure here unless it is allowed with its reason.
      const std::string why = text(element, "skipped");
      const std::string reason = allowedSkipReason(LISTINGS_REWRITE_WINE_ARCH "." + name);
      if (reason.empty() || why.find(reason) == std::string::npos) {
        ADD_FAILURE() << name << " skipped under Wine, and LISTINGS_REWRITE_ALLOWED_SKIPS does not list "
                      << LISTINGS_REWRITE_WINE_ARCH "." << name << " with this reason: " << why;
      } else {
        std::cout << name << " skipped under Wine, as allowed: " << why << "\n";
      }
    } else if (attribute(element, "status") == "notrun") {
      ADD_FAILURE() << name << " is disabled in the unit-test program: a disabled test runs nothing";
    }
    at = next;
  }
  EXPECT_GT(tests, 0) << "no results: " << defused(result.out + result.err);
  EXPECT_EQ(result.status, 0) << defused(result.out + result.err);
  // The report's addresses that the program's fault tests met (their
  // properties): each exactly the return point of that place's call, as the
  // Windows toolchain's binutils find it in the program.
  auto property = [&results](const std::string& name) {
    const std::string key = "<property name=\"" + name + "\" value=\"";
    std::size_t at = results.find(key);
    if (at == std::string::npos) return std::string();
    at += key.size();
    return results.substr(at, results.find('"', at) - at);
  };
  const symbols::Binutils tools = symbols::ofThisBuild();
  for (int step = 0; step < model::stepCount; ++step) {
    std::string digits = property("check-" + std::to_string(step));
    ASSERT_EQ(digits.size(), 8u) << "no address of the check of " << model::nameOf(static_cast<model::Step>(step));
    EXPECT_EQ(symbols::misplaced(tools, program, digits, symbols::checkPlace(static_cast<model::Step>(step))), "")
        << model::nameOf(static_cast<model::Step>(step)) << ": " << digits;
  }
  for (symbols::Place place : {symbols::lineGrowth, symbols::blockAllocation}) {
    std::string digits = property(place);
    ASSERT_EQ(digits.size(), 8u) << "no address of " << place;
    EXPECT_EQ(symbols::misplaced(tools, program, digits, place), "") << digits;
  }
  // The fallback report's address is absolute: the start of the image where
  // the child was loaded, and the return point's offset from it.
  std::string digits = property("startup"), image = property("startup-image");
  ASSERT_EQ(digits.size(), 8u) << "no address of the start-up without memory";
  ASSERT_FALSE(image.empty()) << "no image start of the start-up without memory";
  std::set<std::string> wanted;
  for (const auto& point : symbols::returnPoints(tools, program, symbols::startup)) {
    char absolute[9];
    std::snprintf(absolute, sizeof absolute, "%08llX",
                  (std::stoull(image, nullptr, 16) + std::stoull(point.digits, nullptr, 16)) & 0xFFFFFFFFull);
    wanted.insert(absolute);
  }
  EXPECT_EQ(wanted.count(digits), 1u) << "the start-up without memory reported " << digits
                                      << ", not the return point of its call, " << *wanted.begin();
}

// The module name of the report comes from the program's file name in the
// system's code page for programs, and reaches the console in its own.
TEST_F(Windows, ModuleNameInTheUsersCodePages) {
  struct Case {
    const char* what;
    const char* locale;
    const char* fileName;  // UTF-8, as Wine finds it on this system's disk
    std::string module;    // as the report must show it
  } cases[] = {
      // U+8868 is 0x95 0x5C in code page 932: its second byte is a backslash,
      // which does not end a directory name there.
      {"double-byte code page", "ja_JP.UTF-8", "listings-rewrite\xE8\xA1\xA8.exe", "listings-rewrite\x95\\.exe"},
      // U+00E9 is 0xE9 in code page 1252 and 0x82 in the console's code page 437.
      {"Western code pages", "en_US.UTF-8", "listings-rewrit\xC3\xA9.exe", "listings-rewrit\x82.exe"},
  };
  for (const auto& c : cases) {
    locale_t locale = ::newlocale(LC_ALL_MASK, c.locale, nullptr);
    if (locale == nullptr) {
      ADD_FAILURE() << c.what << ": the locale " << c.locale << " is missing here (localedef; .ci/install makes it)";
      continue;
    }
    ::freelocale(locale);
    testsupport::TempDir dir{testsupport::placeForPrograms()};  // the copy is the program Wine starts
    std::filesystem::copy_file(LISTINGS_REWRITE_WINDOWS_EXE, dir / c.fileName);
    testsupport::RunOptions options;
    std::string localeName = c.locale;
    options.beforeExec = [localeName] { ::setenv("LC_ALL", localeName.c_str(), 1); };
    auto result = runUnderWine(dir.path(), options, dir / c.fileName);
    EXPECT_EQ(result.status, 1) << c.what;
    EXPECT_TRUE(holdsReport(result.err, "File not found", c.module)) << c.what << ": " << escaped(result.err);
  }
}

// Under a debugger the failure reaches it as an exception of the system,
// raised inside the tool, and the tool reports nothing: the debugger is a
// small one of the tests' own, built beside the tool.
TEST_F(Windows, UnderADebuggerTheFailureIsAnExceptionInTheTool) {
  if (LISTINGS_REWRITE_WINE_EMULATED) {
    GTEST_SKIP() << "32-bit Wine's debugging does not work under qemu-i386: the debugger itself crashes";
  }
  std::string debugger = std::filesystem::path(LISTINGS_REWRITE_WINDOWS_EXE).replace_filename("attach-debugger.exe");
  if (!testsupport::exists(debugger)) GTEST_SKIP() << "no " << debugger << " beside the tool";
  testsupport::TempDir dir;
  auto result = testsupport::runProgram({LISTINGS_REWRITE_WINE, debugger, LISTINGS_REWRITE_WINDOWS_EXE}, dir.path());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "exception E0000001 in the program first chance, flags 1\r\n"
            "exception E0000001 in the program last chance, flags 1\r\n"
            "exit E0000001\r\n");
  EXPECT_EQ(result.err.find("Exception EInOutError"), std::string::npos) << escaped(result.err);
}

// The Windows name of the Linux path `path`, on Wine's drive Z:.
std::string windowsPath(const std::string& path) {
  std::string name = "Z:" + path;
  for (char& c : name) {
    if (c == '/') c = '\\';
  }
  return name;
}

// Watches a folder with inotify from construction until faults(): what was
// wrong in how `name` changed there. Empty when it was only ever the target
// of a rename from another name of the folder, and was so at least once.
class RenameWatch {
 public:
  RenameWatch(const std::string& folder, std::string name) : name_(std::move(name)) {
    fd_ = ::inotify_init1(IN_NONBLOCK);
    if (fd_ >= 0) ::inotify_add_watch(fd_, folder.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                                               IN_CREATE | IN_DELETE);
  }
  ~RenameWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  std::string faults() {
    if (fd_ < 0) return "inotify could not watch the folder";
    std::string events, faults;
    char buffer[65536];
    for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;) events.append(buffer, got);
    std::map<std::uint32_t, std::string> movedFrom;
    int renames = 0;
    for (std::size_t at = 0; at + sizeof(inotify_event) <= events.size();) {
      inotify_event event;
      std::memcpy(&event, events.data() + at, sizeof event);
      const std::string name = event.len ? std::string(events.data() + at + sizeof event) : "";
      at += sizeof event + event.len;
      if (event.mask & IN_Q_OVERFLOW) faults += "inotify lost events; ";
      if (event.mask & IN_MOVED_FROM) movedFrom[event.cookie] = name;
      if (name != name_) continue;
      if (event.mask & (IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE)) faults += name + " was written in place; ";
      if (event.mask & (IN_DELETE | IN_MOVED_FROM)) faults += name + " was taken away; ";
      if (event.mask & IN_MOVED_TO) {
        const auto from = movedFrom.find(event.cookie);
        if (from == movedFrom.end() || from->second == name_) {
          faults += name + " was moved in from another folder; ";
        } else {
          ++renames;
        }
      }
    }
    if (renames == 0) faults += name_ + " was never renamed into place";
    return faults;
  }

 private:
  int fd_ = -1;
  std::string name_;
};

// The zip's Task Scheduler action (listings-rewrite-task.cmd, with CR LF as
// the zip holds it) run under Wine's cmd beside a copy of the program, its
// two folders set to a test's own and its grabber a command of each case.
// It hands the result over under a temporary name and a rename in the folder
// of the result: the old Listings.xml, kept by a second link, is never
// written, and no temporary name is left. A grabber or a program that fails,
// or crashes after writing part of its output, leaves the last input and
// result, and the script's status is 1.
TEST_F(Windows, TaskScriptRenamesAWholeCopyIntoPlace) {
  const std::string listings = "<channel id=\"a\">\n<display-name>A</display-name>\n<display-name>B</display-name>\n";
  const std::string rewritten = "<channel id=\"a\">\r\n<display-name>B</display-name>\r\n";
  const std::string oldInput = "<channel id=\"old\">\n", oldOutput = "<channel id=\"old\">\r\n";
  // The exit code of an access violation, as cmd shows a crash's status.
  const std::string crash = "-1073741819";
  const std::string crashedTool =
      std::filesystem::path(LISTINGS_REWRITE_WINDOWS_EXE).replace_filename("crashed-tool.exe");
  const std::string script = readFile(LISTINGS_REWRITE_WINDOWS_TASK);
  struct Case {
    const char* what;
    std::string grabber;  // in place of your-grabber, run in the folder "tv"
    bool toolCrashes;     // the stand-in that crashes takes the program's place
    bool grabbed;         // the grabber's output becomes the input
    bool handedOver;      // the result reaches the folder "ready"
  };
  const Case cases[] = {
      {"the grabber succeeds", R"(type ..\grabbed.xml)", false, true, true},
      {"the grabber fails", R"(type ..\missing.xml)", false, false, false},
      {"the grabber crashes after part of its output", R"(cmd /c "type ..\part.xml & exit )" + crash + "\"", false,
       false, false},
      {"the grabber is a .cmd file", R"(..\grab.cmd)", false, true, true},
      {"the program crashes after part of its output", R"(type ..\grabbed.xml)", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir{testsupport::placeForPrograms()};  // the copy is the program the script starts
    for (const char* folder : {"bin", "tv", "tv-ready"}) ASSERT_EQ(::mkdir((dir / folder).c_str(), 0755), 0);
    ASSERT_TRUE(!c.toolCrashes || testsupport::exists(crashedTool)) << "the build made no " << crashedTool;
    std::filesystem::copy_file(c.toolCrashes ? crashedTool : std::string(LISTINGS_REWRITE_WINDOWS_EXE),
                               dir / "bin/listings-rewrite.exe");
    writeFile(dir / "grabbed.xml", listings);
    writeFile(dir / "part.xml", listings.substr(0, listings.find('\n') + 1));
    writeFile(dir / "grab.cmd", "@type ..\\grabbed.xml\r\n");
    std::string task = script;
    for (const auto& [pattern, text] : {
             std::pair<std::string, std::string>{R"(set "work=[^"\r\n]*")", "set \"work=" + windowsPath(dir / "tv") + "\""},
             {R"(set "ready=[^"\r\n]*")", "set \"ready=" + windowsPath(dir / "tv-ready") + "\""},
             {R"(your-grabber >)", c.grabber + " >"}}) {
      const std::regex found(pattern);
      ASSERT_EQ(std::distance(std::sregex_iterator(task.begin(), task.end(), found), std::sregex_iterator()), 1)
          << pattern << " is not in the script once";
      task = std::regex_replace(task, found, text);
    }
    writeFile(dir / "bin/listings-rewrite-task.cmd", task);
    writeFile(dir / (std::string("tv/") + input), oldInput);
    writeFile(dir / (std::string("tv-ready/") + output), oldOutput);
    ASSERT_EQ(::link((dir / (std::string("tv-ready/") + output)).c_str(), (dir / "kept").c_str()), 0);

    RenameWatch watch(dir / "tv-ready", output);
    auto result = testsupport::runProgram(
        {LISTINGS_REWRITE_WINE, "cmd", "/c", windowsPath(dir / "bin/listings-rewrite-task.cmd")}, dir / "bin");
    EXPECT_EQ(result.status, c.handedOver ? 0 : 1) << escaped(result.err);
    const std::string faults = watch.faults();
    if (c.handedOver) {
      EXPECT_EQ(faults, "");
    } else {
      EXPECT_EQ(faults, std::string(output) + " was never renamed into place");
    }
    EXPECT_EQ(readFile(dir / (std::string("tv/") + input)), c.grabbed ? listings : oldInput);
    EXPECT_EQ(readFile(dir / (std::string("tv-ready/") + output)), c.handedOver ? rewritten : oldOutput);
    EXPECT_EQ(readFile(dir / "kept"), oldOutput) << "the old Listings.xml was written in place";
    std::set<std::string> ready, work;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "tv-ready")) ready.insert(entry.path().filename());
    for (const auto& entry : std::filesystem::directory_iterator(dir / "tv")) work.insert(entry.path().filename());
    EXPECT_EQ(ready, std::set<std::string>{output});
    if (c.handedOver) {
      EXPECT_EQ(work, (std::set<std::string>{input, output, "rewrite.log"}));
    }
  }
}

#if LISTINGS_REWRITE_WINE_EMULATED
// The 32-bit build: a PE32 image for i386, for the console subsystem.
TEST(WindowsImage, IsAPe32ConsoleProgram) {
  std::string image = readFile(LISTINGS_REWRITE_WINDOWS_EXE);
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
#endif

}  // namespace
