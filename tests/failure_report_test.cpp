// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// The failure report as a process gives it: what the built executable
// prints and leaves behind when a run fails, and the fallback report of a
// start-up without memory. (Its text: report_text_test.cpp.)

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/auxv.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "failure/failure.h"
#include "failure/report.h"
#include "tests/fault_runs.h"
#include "tests/model.h"
#include "tests/support.h"
#include "tests/symbols.h"

namespace {

using testsupport::escaped;
using testsupport::readFile;
using testsupport::writeFile;

using testsupport::input;
using testsupport::output;

const symbols::Binutils binutils = symbols::ofThisBuild();

// How far this program lies from where it is linked: where the system put
// its entry point, less the entry point of its file's ELF header.
unsigned long long loadBias() {
  std::string image = readFile(testsupport::thisProgram());
  const bool wide = image.at(4) == 2, bigEndian = image.at(5) == 2;
  unsigned long long entry = 0;
  for (int i = 0; i < (wide ? 8 : 4); ++i) {
    auto byte = static_cast<unsigned char>(image.at(0x18 + static_cast<std::size_t>(bigEndian ? i : (wide ? 7 : 3) - i)));
    entry = entry << 8 | byte;
  }
  return ::getauxval(AT_ENTRY) - entry;
}

// Runs runProcess in a child with start-up's allocation failing; returns the
// exit status and what reached standard output and standard error. The
// report's address is absolute: the return point of start-up's call that
// makes the EOutOfMemory instance, where this program is loaded (its low 32
// bits).
TEST(FailureReport, StartupOutOfMemoryGivesTheFallbackReportAndExit203) {
  testsupport::TempDir dir;
  std::string outPath = dir / "out", errPath = dir / "err";
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::dup2(err, 2);
    failure::runProcess([] { ::_exit(99); }, [](std::size_t) -> void* { return nullptr; });
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 203);
  std::string out = readFile(outPath);
  ASSERT_EQ(out.size(), 32u) << escaped(out);
  EXPECT_EQ(out.substr(0, 21), "Runtime error 203 at ") << escaped(out);
  std::set<std::string> wanted;
  for (const auto& point : symbols::returnPoints(binutils, testsupport::thisProgram(), symbols::startup)) {
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08llX", (loadBias() + point.address) & 0xFFFFFFFFull);
    wanted.insert(digits);
  }
  EXPECT_EQ(wanted.count(out.substr(21, 8)), 1u) << escaped(out) << ": not the absolute return point of start-up's call, "
                                                 << *wanted.begin();
  EXPECT_EQ(out.substr(29), std::string("\0\r\n", 3));
  EXPECT_EQ(readFile(errPath), "");
}

// The report of a run of the executable, with the module name and the address
// replaced by placeholders.
std::string reportPattern(const std::string& className, const std::string& message) {
  return "Exception " + className + " in module listings-rewrite at ([0-9A-F]{8})\\.\r\n" + message + "\\.\r\n\r\n";
}

// The address of a report that must match `pattern`; empty when it does not.
std::string addressIn(const testsupport::RunResult& result, const std::string& pattern) {
  std::smatch match;
  if (!std::regex_match(result.err, match, std::regex(pattern))) return "";
  return match[1];
}

// Some of these runs start a copy of the tool in `dir`, which therefore lies
// where programs may start.
class FailedRun : public ::testing::Test {
 protected:
  testsupport::TempDir dir{testsupport::placeForPrograms()};
};

TEST_F(FailedRun, MissingInput) {
  writeFile(dir / output, "old output");
  auto result = testsupport::runTool(dir.path());
  EXPECT_EQ(result.status, 1);
  std::string address = addressIn(result, reportPattern("EInOutError", "File not found"));
  EXPECT_NE(address, "") << escaped(result.err);
  EXPECT_EQ(result.err.size(), 66 + std::strlen("listings-rewrite"));
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(readFile(dir / output), "old output");

  auto again = testsupport::runTool(dir.path());
  EXPECT_EQ(again.err, result.err) << "the same check prints the same address in every run";
}

// Each of the eight steps made to fail gives a report of its own message at
// an address of its own: a check left out would move a step's report to the
// next step's check. In a child of this test all eight are made to fail, the
// two that no file can make fail through the raw calls; the built executable
// meets the other six for real. Each address is exactly the return point of
// that step's call of the check, as the program's own disassembly and line
// table put it.
TEST_F(FailedRun, EachCheckHasItsOwnAddress) {
  std::set<std::string> inProcess, endToEnd;
  for (const auto& c : faultruns::stepCases()) {
    const std::string what = model::nameOf(c.step) + std::string(": ") + c.how;
    testsupport::TempDir run;
    c.setUp(run);
    auto outcome = faultruns::runInProcess(c, run);
    EXPECT_EQ(outcome.status, 1) << what;
    std::string address = faultruns::reportAddress(outcome.err, testsupport::thisProgramName(), c.message);
    EXPECT_NE(address, "") << what << ": " << escaped(outcome.err);
    EXPECT_TRUE(inProcess.insert(address).second) << what << " shares its address " << address;
    if (!address.empty()) {
      EXPECT_EQ(symbols::misplaced(binutils, testsupport::thisProgram(), address, symbols::checkPlace(c.step)), "")
          << what << ": the address " << address << " of this test program";
    }
    if (c.seam) continue;

    testsupport::TempDir tool;
    c.setUp(tool);
    testsupport::RunOptions options;
    options.beforeExec = faultruns::limitsOf(c);
    auto result = testsupport::runTool(tool.path(), options);
    EXPECT_EQ(result.status, 1) << what;
    address = faultruns::reportAddress(result.err, "listings-rewrite", c.message);
    EXPECT_NE(address, "") << what << ", the built executable: " << escaped(result.err);
    EXPECT_TRUE(endToEnd.insert(address).second) << what << " shares its address " << address;
    if (!address.empty()) {
      EXPECT_EQ(symbols::misplaced(binutils, testsupport::toolPath(), address, symbols::checkPlace(c.step)), "")
          << what << ": the address " << address << " of the built executable";
    }
  }
  EXPECT_EQ(inProcess.size(), 8u);
  EXPECT_EQ(endToEnd.size(), 6u);
}

TEST_F(FailedRun, StandardErrorToAFileReceivesExactlyTheReport) {
  std::string errPath = dir / "err";
  testsupport::RunOptions options;
  options.beforeExec = [&errPath] {
    int fd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  };
  auto result = testsupport::runTool(dir.path(), options);
  EXPECT_EQ(result.status, 1);
  testsupport::RunResult fromFile;
  fromFile.err = readFile(errPath);
  EXPECT_NE(addressIn(fromFile, reportPattern("EInOutError", "File not found")), "") << escaped(fromFile.err);
}

TEST_F(FailedRun, StandardErrorClosedStillExits1) {
  testsupport::RunOptions options;
  options.closeDescriptors = {2};
  auto result = testsupport::runTool(dir.path(), options);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
}

// Memory runs out while an endless Line grows: the input is a FIFO that this
// test keeps full.
TEST_F(FailedRun, ExhaustedMemoryIsReportedWithoutMemory) {
#if defined(LISTINGS_REWRITE_SANITIZED)
  GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#endif
  if (testsupport::underEmulation()) GTEST_SKIP() << "the emulator needs more address space than the limit leaves";
  std::string fifo = dir / input;
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opened for reading and writing, the FIFO never blocks this side's open
  // and never reaches its end.
  int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  std::atomic<bool> stop{false};
  std::thread feeder([&] {
    std::string bytes(65536, 'x');
    while (!stop) {
      if (::write(fd, bytes.data(), bytes.size()) < 0 && errno == EAGAIN) {
        pollfd wait{fd, POLLOUT, 0};
        ::poll(&wait, 1, 20);
      }
    }
  });
  testsupport::RunOptions options;
  options.beforeExec = [] {
    rlimit memory{256 << 20, 256 << 20};
    ::setrlimit(RLIMIT_AS, &memory);
  };
  auto result = testsupport::runTool(dir.path(), options);
  stop = true;
  feeder.join();
  ::close(fd);
  EXPECT_EQ(result.status, 1);
  std::string address = addressIn(result, reportPattern("EOutOfMemory", "Out of memory"));
  ASSERT_NE(address, "") << escaped(result.err);
  EXPECT_EQ(symbols::misplaced(binutils, testsupport::toolPath(), address, symbols::lineGrowth), "") << address;
  EXPECT_EQ(readFile(dir / output), "");
}

// A tracer that is not a debugger passes every signal on: it sees the failure
// handed over once, in the failing step, and the run ends as it does
// untraced, with the same report and exit status 1. So it does after the
// tracer has stopped the tool once with a single step, once the tool has set
// its signals up: the kernel then puts SIGTRAP back to its default action,
// which would end the tool at the hand-over. The tracer here is this test.
TEST_F(FailedRun, UnderATracerThatPassesSignalsOnTheReportIsTheSame) {
  if (testsupport::underEmulation()) GTEST_SKIP() << "the emulator that runs this test has no ptrace for it";
  auto untraced = testsupport::runTool(dir.path());
  ASSERT_NE(addressIn(untraced, reportPattern("EInOutError", "File not found")), "") << escaped(untraced.err);
  std::vector<std::string> command = testsupport::toolCommand();
  std::vector<char*> argv;
  for (auto& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  for (bool stepOnce : {false, true}) {
    const char* tracer = stepOnce ? "a tracer that single-steps once" : "a tracer that only passes signals on";
    std::string errPath = dir / "err";
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err < 0 || ::dup2(err, 2) < 0 || ::chdir(dir.path().c_str()) != 0) ::_exit(126);
      // A signal mask inherited with SIGTRAP blocked hides nothing from the tracer.
      sigset_t trap;
      sigemptyset(&trap);
      sigaddset(&trap, SIGTRAP);
      ::sigprocmask(SIG_BLOCK, &trap, nullptr);
      if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(125);
      ::raise(SIGSTOP);  // the tracer sets its options here
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 125) GTEST_SKIP() << "ptrace is refused here";
    ASSERT_TRUE(WIFSTOPPED(status) && WSTOPSIG(status) == SIGSTOP) << "status " << status;
    // The stop at the exec is then an event of the tracer's own, not a
    // signal, and so is each stop at a system call.
    long options = PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL | PTRACE_O_TRACESYSGOOD;
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(options));
    // The single-stepping tracer follows the system calls until the tool has
    // ignored SIGTRAP, steps once, and then goes on as the other.
    enum { awaitingIgnore, ignoring, stepping, passing } phase = stepOnce ? awaitingIgnore : passing;
    int traps = 0;
    bool stepped = false;
    auto resume = [&](int signal) {
      int request = phase == stepping ? PTRACE_SINGLESTEP : phase == passing ? PTRACE_CONT : PTRACE_SYSCALL;
      ::ptrace(static_cast<__ptrace_request>(request), pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
    };
    resume(0);
    while (::waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
      if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {  // at a system call
        __ptrace_syscall_info call{};
        ::ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof call), &call);
        if (phase == awaitingIgnore && call.op == PTRACE_SYSCALL_INFO_ENTRY && call.entry.nr == SYS_rt_sigaction &&
            call.entry.args[0] == SIGTRAP) {
          phase = ignoring;
        } else if (phase == ignoring && call.op == PTRACE_SYSCALL_INFO_EXIT) {
          phase = stepping;
        }
        resume(0);
        continue;
      }
      bool event = status >> 16 != 0;
      int signal = event ? 0 : WSTOPSIG(status);
      if (phase == stepping && signal == SIGTRAP) {  // the step's own trap, which a tracer keeps
        stepped = true;
        phase = passing;
        resume(0);
        continue;
      }
      if (signal == SIGTRAP) ++traps;
      resume(signal);
    }
    EXPECT_EQ(stepped, stepOnce) << tracer;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << tracer << ": status " << status;
    EXPECT_EQ(traps, 1) << tracer;
    EXPECT_EQ(escaped(readFile(errPath)), escaped(untraced.err)) << tracer;
  }
}

// strace passes the signal that hands a failure over on, as it does every
// signal: the run ends as it does untraced.
TEST_F(FailedRun, UnderStraceTheReportIsTheSame) {
  if (!testsupport::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed (apt-get install strace)";
  std::vector<std::string> command = {"/usr/bin/strace", "-f", "-o", dir / "trace"};
  for (const auto& word : testsupport::toolCommand()) command.push_back(word);
  auto traced = testsupport::runProgram(command, dir.path());
  if (traced.status != 1 && traced.err.rfind("strace: ", 0) == 0) GTEST_SKIP() << "strace cannot trace here: " << traced.err;
  auto untraced = testsupport::runTool(dir.path());
  EXPECT_EQ(traced.status, 1);
  EXPECT_NE(addressIn(untraced, reportPattern("EInOutError", "File not found")), "") << escaped(untraced.err);
  EXPECT_EQ(escaped(traced.err), escaped(untraced.err));
  EXPECT_NE(readFile(dir / "trace").find("--- SIGTRAP"), std::string::npos) << "strace saw no hand-over";
}

// Under gdb the failure stops the program in the frames of the step that
// failed, before anything is unwound or reported. gdb does not pass SIGTRAP
// on: after `continue` the report follows, and the exit status 1.
TEST_F(FailedRun, UnderGdbTheFailureStopsInTheFailingStep) {
  if (testsupport::underEmulation()) GTEST_SKIP() << "gdb would debug the emulator, not the tool";
  if (!testsupport::exists("/usr/bin/gdb")) GTEST_SKIP() << "gdb is not installed (apt-get install gdb)";
  // The tool's standard error joins gdb's standard output, in the order written.
  auto result = testsupport::runProgram({"/usr/bin/gdb", "-batch", "-nx", "-ex", "run 2>&1", "-ex", "bt", "-ex",
                                         "continue", testsupport::toolPath()},
                                        dir.path());
  auto untraced = testsupport::runTool(dir.path());
  ASSERT_NE(addressIn(untraced, reportPattern("EInOutError", "File not found")), "") << escaped(untraced.err);
  const std::string& said = result.out;
  std::size_t stop = said.find("Program received signal SIGTRAP");
  std::size_t reported = said.find(untraced.err);
  ASSERT_NE(stop, std::string::npos) << said << result.err;
  ASSERT_NE(reported, std::string::npos) << said << result.err;
  const std::string frames = said.substr(stop, reported - stop);
  EXPECT_TRUE(std::regex_search(frames, std::regex("#[0-9]+ .* in failure::ioCheck ?\\(\\)"))) << said;
  EXPECT_TRUE(std::regex_search(frames, std::regex("#[0-9]+ .* in rewrite::rewriteListings ?\\(\\)"))) << said;
  EXPECT_NE(said.find("exited with code 01]", reported), std::string::npos) << said;
  EXPECT_EQ(said.find("Exception "), reported) << said;
  EXPECT_EQ(said.find("terminate called"), std::string::npos) << said;

  // Breakpoints on the calls that raise the hand-over (the tool's own and
  // the C library's), then the signal passed on: the run still ends with the
  // report and status 1.
  auto stepped = testsupport::runProgram({"/usr/bin/gdb", "-batch", "-nx", "-ex", "break raise", "-ex", "run 2>&1", "-ex",
                                          "continue", "-ex", "continue", "-ex", "signal SIGTRAP",
                                          testsupport::toolPath()},
                                         dir.path());
  EXPECT_NE(stepped.out.find(untraced.err), std::string::npos) << stepped.out << stepped.err;
  EXPECT_NE(stepped.out.find("exited with code 01]"), std::string::npos) << stepped.out << stepped.err;
  EXPECT_EQ(stepped.out.find("terminated with signal SIGTRAP"), std::string::npos) << stepped.out;
}

// Paths that lead to a copy of the tool in `dir` through chains of symbolic
// links, started from `dir`:
//   lib/listings-rewrite   the copy
//   lib/tv-current         -> listings-rewrite
//   lib/tv-rewrite         -> tv-current (found in lib/, the link's own directory)
//   bin/xmltv-fix          -> ../lib/tv-rewrite
//   bin/tv-absolute        -> <dir>/lib/tv-rewrite
std::vector<std::string> pathsThroughLinks(const testsupport::TempDir& dir) {
  std::filesystem::create_directory(dir / "lib");
  std::filesystem::create_directory(dir / "bin");
  std::filesystem::copy_file(testsupport::toolPath(), dir / "lib/listings-rewrite");
  std::filesystem::create_symlink("listings-rewrite", dir / "lib/tv-current");
  std::filesystem::create_symlink("tv-current", dir / "lib/tv-rewrite");
  std::filesystem::create_symlink("../lib/tv-rewrite", dir / "bin/xmltv-fix");
  std::filesystem::create_symlink(dir / "lib/tv-rewrite", dir / "bin/tv-absolute");
  return {"bin/xmltv-fix", dir / "bin/tv-absolute", "lib/tv-current"};
}

// Started through links, the report names the executable's own file.
TEST_F(FailedRun, StartedThroughLinksTheReportNamesTheExecutable) {
  for (const auto& path : pathsThroughLinks(dir)) {
    std::vector<std::string> command = testsupport::emulator();
    command.push_back(path);
    auto result = testsupport::runProgram(command, dir.path());
    EXPECT_EQ(result.status, 1) << path;
    EXPECT_NE(addressIn(result, reportPattern("EInOutError", "File not found")), "") << path << ": "
                                                                                    << escaped(result.err);
  }
}

// In a mount namespace without /proc, as in a bare chroot or a minimal
// container, the report is the same, byte for byte, also when the tool is
// started through links, or by a path longer than the report's 260 bytes for
// the executable's path.
TEST_F(FailedRun, WithoutProcTheReportIsTheSame) {
#if defined(LISTINGS_REWRITE_SANITIZED)
  GTEST_SKIP() << "AddressSanitizer warns on standard error when it finds no /proc";
#endif
  if (::geteuid() != 0) GTEST_SKIP() << "a mount namespace of its own needs root";
  std::vector<std::string> paths = pathsThroughLinks(dir);
  paths.insert(paths.begin(), testsupport::toolPath());
  std::string dots;
  for (int i = 0; i < 150; ++i) dots += "./";
  paths.push_back(dots + "lib/tv-current");
  for (const auto& path : paths) {
    std::vector<std::string> command = testsupport::emulator();
    command.push_back(path);
    auto withProc = testsupport::runProgram(command, dir.path());
    command.insert(command.begin(), {"/usr/bin/unshare", "-m", "/bin/sh", "-c", "umount -l /proc || exit 99; exec \"$@\"",
                                     "sh"});
    auto withoutProc = testsupport::runProgram(command, dir.path());
    if (withoutProc.status == 99 || withoutProc.err.find("unshare:") == 0) {
      GTEST_SKIP() << "no mount namespace without /proc here: " << withoutProc.err;
    }
    EXPECT_EQ(withoutProc.status, 1) << path;
    EXPECT_NE(addressIn(withProc, reportPattern("EInOutError", "File not found")), "") << path.substr(0, 40) << ": "
                                                                                      << escaped(withProc.err);
    EXPECT_EQ(escaped(withoutProc.err), escaped(withProc.err)) << path.substr(0, 40);
  }
}

// Started by its dynamic loader (`ld.so PROGRAM`, which also starts a copy
// that lost its execute bit), the tool gives the report of a run started
// directly, byte for byte: its own file's name, not the loader's, and the
// same address. So it does when the loader is given a link to the tool.
TEST_F(FailedRun, StartedByTheLoaderTheReportIsTheSame) {
  std::string loader = testsupport::interpreterOf(testsupport::toolPath());
  if (loader.empty()) GTEST_SKIP() << "the tool is linked statically: no loader starts it";
  // Under qemu the loader lies in the emulator's root of libraries (-L),
  // which it applies to the interpreter it finds, not to the program it is
  // given.
  const std::vector<std::string> emulator = testsupport::emulator();
  for (std::size_t i = 0; i + 1 < emulator.size(); ++i) {
    if (emulator[i] == "-L") loader = emulator[i + 1] + loader;
  }
  ASSERT_TRUE(testsupport::exists(loader)) << loader;
  std::vector<std::string> direct = testsupport::toolCommand();
  auto started = testsupport::runProgram(direct, dir.path());
  EXPECT_EQ(started.status, 1);
  ASSERT_NE(addressIn(started, reportPattern("EInOutError", "File not found")), "") << escaped(started.err);
  std::filesystem::create_symlink(testsupport::toolPath(), dir / "tv-rewrite");
  for (const std::string& program : {testsupport::toolPath(), std::string("./tv-rewrite")}) {
    std::vector<std::string> command = emulator;
    command.insert(command.end(), {loader, program});
    auto result = testsupport::runProgram(command, dir.path());
    EXPECT_EQ(result.status, 1) << program;
    EXPECT_EQ(escaped(result.err), escaped(started.err)) << loader << " " << program;
    EXPECT_EQ(result.out, "") << program;
  }
}

// An executable deleted while it runs is still named by its file name.
TEST_F(FailedRun, DeletedExecutableIsNamedByItsFileName) {
  if (testsupport::underEmulation()) GTEST_SKIP() << "the emulator, not the tool, is the running executable";
  std::string program = dir / "listings-rewrite";
  std::filesystem::copy_file(testsupport::toolPath(), program);
  std::string fifo = dir / input;
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int feed = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(feed, 0);
  // The run waits for its input once it has created its output; it then
  // fails to write for the file size limit.
  std::thread remove([&] {
    for (int i = 0; i < 1000 && !testsupport::exists(dir / output); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::unlink(program.c_str());
    EXPECT_EQ(::write(feed, "x\n", 2), 2);
    ::close(feed);
  });
  testsupport::RunOptions options;
  options.beforeExec = [] { testsupport::limitFileSize(0); };
  auto result = testsupport::runProgram({program}, dir.path(), options);
  remove.join();
  EXPECT_FALSE(testsupport::exists(program));
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(addressIn(result, reportPattern("EInOutError", "I/O error 223")), "") << escaped(result.err);
}

}  // namespace
