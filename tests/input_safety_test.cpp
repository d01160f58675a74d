// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// The input is never the output, whatever the file system's locks do, and
// an I/O failure is reported as itself whatever memory is left. Each run is
// the tool's whole process, in a child of this test, with a raw call or the
// heap replaced.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "failure/failure.h"
#include "failure/report.h"
#include "platform/platform.h"
#include "rewrite/rewrite.h"
#include "tests/fault_runs.h"
#include "tests/support.h"
#include "tests/symbols.h"
#include "tests/system_calls.h"

namespace {

using testsupport::escaped;
using testsupport::readFile;
using testsupport::writeFile;

using testsupport::input;
using testsupport::output;

using faultruns::Outcome;
using faultruns::runInProcess;

// Whether standard error holds exactly the report of a `className` failure
// with `message`, raised in this test program.
bool reportSays(const Outcome& outcome, const std::string& className, const std::string& message) {
  return !faultruns::reportAddress(outcome.err, testsupport::thisProgramName(), message, className).empty();
}

// The lock calls of a file system or kernel that keeps no locks: each is
// refused with `refusal`. Every other fcntl goes through.
int refusal;
int refusingFcntl(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  bool lock = command == F_SETLK || command == F_SETLKW;
#ifdef F_OFD_SETLK
  lock = lock || command == F_OFD_SETLK || command == F_OFD_SETLKW;
#endif
  if (lock) {
    errno = refusal;
    return -1;
  }
  return ::fcntl(fd, command, argument);
}

TEST(InputSafety, LinkToTheInputIsRefusedWhateverTheLockCallAnswers) {
  const std::string listings = "<channel id=1>\n<display-name>x\n<display-name>y\n";
  for (int error : {ENOLCK, EINVAL, EOPNOTSUPP, ENOSYS}) {
    for (bool hardLink : {true, false}) {
      testsupport::TempDir dir;
      writeFile(dir / input, listings);
      ASSERT_EQ(hardLink ? ::link((dir / input).c_str(), (dir / output).c_str())
                         : ::symlink(input, (dir / output).c_str()),
                0);
      Outcome outcome = runInProcess(dir, [error] {
        refusal = error;
        testsupport::replaceSystemCall("fcntl", &refusingFcntl);
      });
      std::string what = std::string(std::strerror(error)) + (hardLink ? ", hard link" : ", symbolic link");
      EXPECT_EQ(outcome.status, 1) << what;
      EXPECT_TRUE(reportSays(outcome, "EInOutError", "I/O error 32")) << what << ": " << escaped(outcome.err);
      EXPECT_EQ(readFile(dir / input), listings) << what;
    }
  }
}

TEST(InputSafety, WithoutLocksARunStillSucceeds) {
  testsupport::TempDir dir;
  writeFile(dir / input, "<channel id=1>\n<display-name>x\n<display-name>y\n");
  writeFile(dir / output, "old");
  Outcome outcome = runInProcess(dir, [] {
    refusal = ENOLCK;
    testsupport::replaceSystemCall("fcntl", &refusingFcntl);
  });
  EXPECT_EQ(outcome.status, 0) << escaped(outcome.err);
  EXPECT_EQ(readFile(dir / output), "<channel id=1>\r\n<display-name>y\r\n");
}

#ifdef F_OFD_SETLK
// Open-file-description locks refused as unsupported (EINVAL: a kernel
// before 3.15): the process-wide record locks stand in for them, and a run
// that nobody else disturbs goes through; they still keep another process
// away, which here holds a write lock on the input.
int refuseOpenFileLocks(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  if (command == F_OFD_SETLK || command == F_OFD_SETLKW) {
    errno = EINVAL;
    return -1;
  }
  return ::fcntl(fd, command, argument);
}

TEST(InputSafety, RecordLocksStandInForOpenFileLocks) {
  testsupport::TempDir dir;
  writeFile(dir / input, "a\n");
  writeFile(dir / output, "old");
  Outcome alone = runInProcess(dir, [] { testsupport::replaceSystemCall("fcntl", &refuseOpenFileLocks); });
  EXPECT_EQ(alone.status, 0) << escaped(alone.err);
  EXPECT_EQ(readFile(dir / output), "a\r\n");
  writeFile(dir / output, "old");
  int held = ::open((dir / input).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t holder = ::fork();
  if (holder == 0) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    char done = ::fcntl(held, F_SETLK, &lock) == 0 ? 'y' : 'n';
    if (::write(ready[1], &done, 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  char done = 0;
  ASSERT_EQ(::read(ready[0], &done, 1), 1);
  ASSERT_EQ(done, 'y');
  Outcome outcome = runInProcess(dir, [] {
    testsupport::replaceSystemCall("fcntl", &refuseOpenFileLocks);
  });
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ::close(held);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(reportSays(outcome, "EInOutError", "I/O error 32")) << escaped(outcome.err);
  EXPECT_EQ(readFile(dir / output), "old");
}
#endif

// The inputs held open are kept by identity in eight places (the tool holds
// one): a ninth is refused as too many open files, and is not left open;
// once one is closed, its place serves again.
TEST(InputSafety, NinthInputHeldOpenIsRefused) {
  testsupport::TempDir dir;
  std::vector<platform::Handle> held;
  for (int i = 0; i < 8; ++i) {
    std::string name = dir / ("input" + std::to_string(i));
    writeFile(name, "a\n");
    platform::Handle handle = platform::noHandle;
    ASSERT_EQ(platform::openForReading(name.c_str(), handle), 0) << name;
    held.push_back(handle);
  }
  const std::string ninth = dir / "input8";
  writeFile(ninth, "a\n");
  int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);  // the lowest free descriptor
  ASSERT_GE(lowest, 0);
  ::close(lowest);
  platform::Handle handle = platform::noHandle;
  EXPECT_EQ(platform::openForReading(ninth.c_str(), handle), platform::error::tooManyOpenFiles);
  EXPECT_EQ(handle, platform::noHandle);
  int next = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(next, lowest) << "the refused input stays open";
  ::close(next);
  EXPECT_EQ(platform::closeFile(held.back()), 0);
  held.pop_back();
  EXPECT_EQ(platform::openForReading(ninth.c_str(), handle), 0);
  held.push_back(handle);
  for (platform::Handle h : held) EXPECT_EQ(platform::closeFile(h), 0);
}

void* noMemory(void*, std::size_t) { return nullptr; }

// No memory at all after start-up: a missing input is still "File not
// found", and an input that opens is where memory first runs out.
TEST(InputSafety, IOFailureIsReportedWhateverMemoryIsLeft) {
  testsupport::TempDir dir;
  writeFile(dir / output, "old");
  Outcome outcome = runInProcess(dir, [] { failure::heapResize = noMemory; });
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(reportSays(outcome, "EInOutError", "File not found")) << escaped(outcome.err);
  EXPECT_EQ(readFile(dir / output), "old");

  writeFile(dir / input, "a\n");
  outcome = runInProcess(dir, [] { failure::heapResize = noMemory; });
  EXPECT_EQ(outcome.status, 1);
  std::string address = faultruns::reportAddress(outcome.err, testsupport::thisProgramName(), "Out of memory", "EOutOfMemory");
  ASSERT_NE(address, "") << escaped(outcome.err);
  EXPECT_EQ(symbols::misplaced(symbols::ofThisBuild(), testsupport::thisProgram(), address, symbols::blockAllocation), "")
      << "memory runs out first for the read block";
  EXPECT_EQ(readFile(dir / output), "old") << "memory ran out before the output was created";
}

// Memory that holds the read block but not a Line of 2 MiB: the report names
// the place in the line reader where the Line's room ran out, as this test
// program's own disassembly puts it, and the output is created but holds
// nothing.
void* upToAMebibyte(void* block, std::size_t size) { return size > (1u << 20) ? nullptr : std::realloc(block, size); }

TEST(InputSafety, LineThatMemoryCannotHoldIsReportedWhereItGrows) {
  testsupport::TempDir dir;
  writeFile(dir / input, std::string(2 << 20, 'x') + "\n");
  writeFile(dir / output, "old");
  Outcome outcome = runInProcess(dir, [] { failure::heapResize = upToAMebibyte; });
  EXPECT_EQ(outcome.status, 1);
  std::string address = faultruns::reportAddress(outcome.err, testsupport::thisProgramName(), "Out of memory", "EOutOfMemory");
  ASSERT_NE(address, "") << escaped(outcome.err);
  EXPECT_EQ(symbols::misplaced(symbols::ofThisBuild(), testsupport::thisProgram(), address, symbols::lineGrowth), "")
      << address;
  EXPECT_EQ(readFile(dir / output), "");
}

}  // namespace
