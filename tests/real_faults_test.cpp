// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// Real faults of the system, met by the built executable: full devices,
// pipes without reader, size limits, closed standard streams, files in use
// and files it may not touch. Every one ends with the failure report and exit
// status 1, never with a signal, and never costs the input.

#include <gtest/gtest.h>

#include <grp.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include <regex>
#include <string>
#include <vector>

#include "tests/support.h"

namespace {

using testsupport::escaped;
using testsupport::limitFileSize;
using testsupport::readFile;
using testsupport::writeFile;

using testsupport::input;
using testsupport::output;

// Plain lines of 64 bytes with CR LF, `count` of them; the output is the same.
std::string lines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    std::string number = std::to_string(i);
    text += number + std::string(62 - number.size(), '.') + "\r\n";
  }
  return text;
}

bool reportSays(const testsupport::RunResult& result, const std::string& message) {
  return std::regex_match(result.err, std::regex("Exception EInOutError in module listings-rewrite at [0-9A-F]{8}\\.\r\n" +
                                                 message + "\\.\r\n\r\n"));
}

// Runs as the unprivileged user "nobody" when the tests run as root, where
// permissions would not bite. Any other user stays itself: a file's mode
// binds its owner too.
void becomeUnprivileged() {
  if (::geteuid() != 0) return;
  if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(125);
}

// Why the user "nobody" cannot start the program at `path` as the tests
// start it; empty when nothing stands in the way. A native program starts
// from a descriptor opened before the switch to nobody
// (RunOptions::startFromDescriptor), so only its own file counts. The
// emulator reads the program by its path as nobody, so each directory on the
// way counts too.
std::string closedToNobody(const std::string& path) {
  const bool emulated = testsupport::underEmulation();
  std::vector<std::string> steps;
  for (std::size_t at = path.find('/', 1); emulated && at != std::string::npos; at = path.find('/', at + 1)) {
    steps.push_back(path.substr(0, at));
  }
  steps.push_back(path);
  if (!emulated && testsupport::onNoexecMount(path)) return path + " lies on a file system mounted noexec";
  pid_t pid = ::fork();
  if (pid == 0) {
    int program = emulated ? -1 : ::open(path.c_str(), O_PATH | O_CLOEXEC);
    becomeUnprivileged();
    if (!emulated) {
      // The execute bit that nobody, without groups of its own, is given
      // (faccessat on the descriptor needs a system call that older kernels
      // and some container filters lack).
      struct stat status;
      if (program < 0 || ::fstat(program, &status) != 0) ::_exit(1);
      mode_t bit = status.st_uid == ::geteuid() ? S_IXUSR : status.st_gid == ::getegid() ? S_IXGRP : S_IXOTH;
      ::_exit((status.st_mode & bit) != 0 ? 0 : 1);
    }
    for (std::size_t i = 0; i < steps.size() && i < 120; ++i) {
      int mode = i + 1 < steps.size() ? X_OK : R_OK;
      if (::access(steps[i].c_str(), mode) != 0) ::_exit(static_cast<int>(i) + 1);
    }
    ::_exit(0);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return "no probe as nobody ran";
  int closed = WEXITSTATUS(status);
  if (closed == 0) return "";
  if (closed == 125) return "this process cannot become nobody";
  if (closed < static_cast<int>(steps.size())) return "nobody may not search " + steps[closed - 1];
  return "nobody may not run " + path;
}

// Why a case's file does not hold the tool's user off: that user may open
// `name` in `directory` with `flags`, the directory cannot be entered, or the
// open fails for another reason. Empty when the open is refused with
// EACCES, as a file that the user may not touch refuses it.
std::string notRefused(const std::string& directory, const char* name, int flags) {
  pid_t pid = ::fork();
  if (pid == 0) {
    // In the order in which a run starts the tool.
    if (::chdir(directory.c_str()) != 0) ::_exit(2);
    becomeUnprivileged();
    if (::open(name, flags | O_CLOEXEC) >= 0) ::_exit(1);
    ::_exit(errno == EACCES ? 0 : 3);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return "no probe of the user's rights ran";
  switch (WEXITSTATUS(status)) {
    case 0: return "";
    case 125: return "this process cannot become nobody";
    case 2: return "this process may not enter " + directory;
    case 1: return std::string("the tool's user may open ") + name + " whatever its mode says";
    default: return std::string("the tool's user fails to open ") + name + " other than for its mode";
  }
}

class RealFaults : public ::testing::Test {
 protected:
  void SetUp() override { ::chmod(dir.path().c_str(), 0755); }
  testsupport::TempDir dir;
};

// EMFILE: the loader takes descriptor 3 only while it loads; the input
// takes it for good, and no descriptor is left for the output.
TEST_F(RealFaults, NoDescriptorLeftForTheOutput) {
#if defined(LISTINGS_REWRITE_SANITIZED)
  GTEST_SKIP() << "UndefinedBehaviorSanitizer's type checks probe memory through a pipe, which needs descriptors";
#endif
  writeFile(dir / input, lines(3));
  writeFile(dir / output, "old");
  testsupport::RunOptions options;
  options.beforeExec = [] {
    rlimit descriptors{4, 4};
    ::setrlimit(RLIMIT_NOFILE, &descriptors);
  };
  auto result = testsupport::runTool(dir.path(), options);
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(reportSays(result, "Too many open files")) << escaped(result.err);
  EXPECT_EQ(readFile(dir / output), "old");
}

// Standard input closed: each file opens on descriptor 0 and is moved above
// 2. With a limit of three descriptors there is no room above 2 for the
// input (fcntl answers EINVAL there, not EMFILE); with four, the input takes
// descriptor 3 and none is left for the output. Both are running out of
// descriptors, and neither touches the old output.
TEST_F(RealFaults, NoDescriptorAboveTheStandardOnes) {
#if defined(LISTINGS_REWRITE_SANITIZED)
  GTEST_SKIP() << "UndefinedBehaviorSanitizer's type checks probe memory through a pipe, which needs descriptors";
#endif
  writeFile(dir / input, lines(3));
  for (rlim_t limit : {3, 4}) {
    writeFile(dir / output, "old");
    testsupport::RunOptions options;
    options.closeDescriptors = {0};
    options.beforeExec = [limit] {
      rlimit descriptors{limit, limit};
      ::setrlimit(RLIMIT_NOFILE, &descriptors);
    };
    auto result = testsupport::runTool(dir.path(), options);
    EXPECT_EQ(result.status, 1) << limit << " descriptors";
    EXPECT_TRUE(reportSays(result, "Too many open files")) << limit << " descriptors: " << escaped(result.err);
    EXPECT_EQ(readFile(dir / output), "old") << limit << " descriptors";
  }
}

// The other error numbers that a real file or limit makes happen, each met
// by the built executable: the report's message, and what "Listings.xml"
// holds.
TEST_F(RealFaults, ErrorNumbersMetForReal) {
  const std::string old = "old";
  struct Case {
    const char* error;
    std::function<void(const testsupport::TempDir&)> setUp;
    std::function<void()> beforeExec;
    const char* message;
    std::optional<std::string> output;  // what Listings.xml then holds, where it is a file
  } cases[] = {
      {"ENXIO: the input is a socket",
       [&](const auto& dir) {
         int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         std::string path = dir / input;
         ASSERT_LT(path.size(), sizeof address.sun_path);
         std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
         ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         ::close(fd);
         writeFile(dir / output, old);
       },
       {}, "I/O error 21", old},
      {"ELOOP: the input is a link to itself",
       [&](const auto& dir) {
         ASSERT_EQ(::symlink(input, (dir / input).c_str()), 0);
         writeFile(dir / output, old);
       },
       {}, "Invalid filename", old},
      {"EISDIR: Listings.xml is a directory",
       [&](const auto& dir) {
         writeFile(dir / input, lines(3));
         ASSERT_EQ(::mkdir((dir / output).c_str(), 0755), 0);
       },
       {}, "File access denied", std::nullopt},
      {"ENOENT: no input", [&](const auto& dir) { writeFile(dir / output, old); }, {}, "File not found", old},
      {"ENOSPC: Listings.xml leads to /dev/full",
       [&](const auto& dir) {
         writeFile(dir / input, lines(10));
         ASSERT_EQ(::symlink("/dev/full", (dir / output).c_str()), 0);
       },
       {}, "I/O error 112", std::nullopt},
      {"EFBIG: the output passes the file size limit",
       [&](const auto& dir) { writeFile(dir / input, lines(100)); }, [] { limitFileSize(1000); }, "I/O error 223",
       lines(100).substr(0, 896)},
      {"EIO: the input is the process's own memory, unreadable at 0",
       [&](const auto& dir) {
         ASSERT_EQ(::symlink("/proc/self/mem", (dir / input).c_str()), 0);
         writeFile(dir / output, old);
       },
       {}, "I/O error 23", ""},
  };
  for (const auto& c : cases) {
    testsupport::TempDir run;
    c.setUp(run);
    testsupport::RunOptions options;
    options.beforeExec = c.beforeExec;
    auto result = testsupport::runTool(run.path(), options);
    EXPECT_EQ(result.status, 1) << c.error;
    EXPECT_TRUE(reportSays(result, c.message)) << c.error << ": " << escaped(result.err);
    if (c.output) {
      EXPECT_EQ(escaped(readFile(run / output)), escaped(*c.output)) << c.error;
    }
  }
}

TEST_F(RealFaults, OutputToAPipeWhoseReaderStopsEarly) {
  writeFile(dir / input, lines(20000));
  ASSERT_EQ(::mkfifo((dir / output).c_str(), 0644), 0);
  int reader = ::open((dir / output).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  // Started first, and read here, from the test's one thread, for two
  // minutes at most: a run that has not opened its output by then is killed
  // (closing the reader first would leave its open waiting for ever).
  auto run = testsupport::startProgram(testsupport::toolCommand(), dir.path());
  std::string received;
  char buffer[300];
  pollfd wait{reader, POLLIN, 0};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (received.size() < 300 && std::chrono::steady_clock::now() < deadline) {
    if (::poll(&wait, 1, 100) <= 0) continue;
    ssize_t got = ::read(reader, buffer, sizeof buffer - received.size());
    if (got <= 0 && !(got < 0 && (errno == EAGAIN || errno == EINTR))) break;
    if (got > 0) received.append(buffer, static_cast<std::size_t>(got));
  }
  if (received.size() < 300) ::kill(run.pid, SIGKILL);
  ::close(reader);
  auto result = testsupport::finishProgram(run);
  EXPECT_EQ(result.status, 1) << "not ended by a signal";
  EXPECT_TRUE(reportSays(result, "I/O error 109")) << escaped(result.err);
  EXPECT_EQ(received, lines(20000).substr(0, 300));
}

TEST_F(RealFaults, FileSizeLimitSmallerThanTheOutput) {
  writeFile(dir / input, lines(100));
  testsupport::RunOptions options;
  options.beforeExec = [] { limitFileSize(1000); };
  auto result = testsupport::runTool(dir.path(), options);
  EXPECT_EQ(result.status, 1) << "not ended by a signal";
  EXPECT_TRUE(reportSays(result, "I/O error 223")) << escaped(result.err);
  // The block that did not fit is not in the file, not even in part.
  EXPECT_EQ(readFile(dir / output), lines(100).substr(0, 896));
}

TEST_F(RealFaults, StandardStreamsClosed) {
  writeFile(dir / input, lines(100));
  testsupport::RunOptions options;
  options.closeDescriptors = {0, 1, 2};
  auto result = testsupport::runTool(dir.path(), options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(readFile(dir / output), lines(100));

  // Failing with the files open: the report must not land in one of them.
  options.closeDescriptors = {1, 2};
  options.beforeExec = [] { limitFileSize(1000); };
  result = testsupport::runTool(dir.path(), options);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(readFile(dir / output), lines(100).substr(0, 896));
  EXPECT_EQ(readFile(dir / input), lines(100));
}

TEST_F(RealFaults, OutputIsTheInputItself) {
  for (bool hardLink : {false, true}) {
    testsupport::TempDir run;
    writeFile(run / input, lines(100));
    int linked = hardLink ? ::link((run / input).c_str(), (run / output).c_str())
                          : ::symlink(input, (run / output).c_str());
    ASSERT_EQ(linked, 0);
    auto result = testsupport::runTool(run.path());
    EXPECT_EQ(result.status, 1) << (hardLink ? "hard link" : "symbolic link");
    EXPECT_TRUE(reportSays(result, "I/O error 32")) << escaped(result.err);
    EXPECT_EQ(readFile(run / input), lines(100)) << "the input is never destroyed";
  }
  // A FIFO as both: written, the tool would read back its own output for
  // ever. The FIFO is held open here, so that the tool's opens do not wait.
  testsupport::TempDir run;
  ASSERT_EQ(::mkfifo((run / input).c_str(), 0600), 0);
  ASSERT_EQ(::symlink(input, (run / output).c_str()), 0);
  int fifo = ::open((run / input).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fifo, 0);
  ASSERT_EQ(::write(fifo, "x\n", 2), 2);
  testsupport::RunOptions options;
  options.beforeExec = [] {
    rlimit cpu{10, 10};  // a tool that feeds itself ends here, with a signal
    ::setrlimit(RLIMIT_CPU, &cpu);
  };
  auto result = testsupport::runTool(run.path(), options);
  EXPECT_EQ(result.status, 1) << "FIFO";
  EXPECT_TRUE(reportSays(result, "I/O error 32")) << escaped(result.err);
  char left[8];
  EXPECT_EQ(::read(fifo, left, sizeof left), 2) << "nothing read from the FIFO, nothing written to it";
  ::close(fifo);
}

// Two runs in one directory at once. The input is a FIFO that this test
// holds open without writing to it, so a run that has opened its files waits
// in the input: the one that locked Listings.xml first keeps it, and the
// other, unable to lock it, ends while the first is still waiting. Only then
// does the input arrive.
TEST_F(RealFaults, TwoRunsAtOnce) {
  const std::string text = lines(2000);
  auto two = testsupport::runTwoAtOnce(testsupport::toolCommand(), dir.path(), dir / input, text);
  const auto& results = two.results;
  EXPECT_EQ(two.endedBeforeTheInput, 1) << "one run ends, and only one, while both are in their files";
  EXPECT_EQ(two.inputQueued, text.size()) << "the run left takes the whole input, twice what the FIFO holds";
  EXPECT_FALSE(two.killed) << "a run still going at a deadline was killed";
  EXPECT_FALSE(two.outputCutShort);
  // Either run may be the first to lock Listings.xml, as the two are started
  // at once: that one waits for the input and writes the whole output, and
  // the other meets the lock and fails with 32. Nothing else is accepted.
  const auto& winner = results[0].status == 0 ? results[0] : results[1];
  const auto& loser = results[0].status == 0 ? results[1] : results[0];
  EXPECT_EQ(winner.status, 0) << escaped(winner.err);
  EXPECT_EQ(loser.status, 1);
  EXPECT_TRUE(reportSays(loser, "I/O error 32")) << escaped(loser.err);
  EXPECT_TRUE(readFile(dir / output) == text) << "the output is whole";
}

// Run as nobody when the tests run as root: the built tool, or where nobody
// may not run it, a copy that it may. A native copy lies where programs may
// run and starts from its descriptor; one for the emulator lies where nobody
// can reach it. Any other user runs the built tool itself.
TEST_F(RealFaults, FilesTheUserMayNotTouch) {
  std::vector<std::string> command = testsupport::toolCommand();
  testsupport::RunOptions options;
  options.beforeExec = becomeUnprivileged;
  options.startFromDescriptor = !testsupport::underEmulation();
  std::optional<testsupport::TempDir> copies;
  if (::geteuid() == 0) {
    if (std::string closed = closedToNobody(testsupport::toolPath()); !closed.empty()) {
      if (testsupport::underEmulation()) {
        copies.emplace();
      } else {
        copies.emplace(testsupport::placeForPrograms());
      }
      std::string copy = *copies / "listings-rewrite";
      std::filesystem::copy_file(testsupport::toolPath(), copy);
      ::chmod(copies->path().c_str(), 0755);
      ::chmod(copy.c_str(), 0755);
      if (std::string closedToo = closedToNobody(copy); !closedToo.empty()) {
        GTEST_SKIP() << "the user nobody can start neither the built tool (" << closed << ") nor a copy of it ("
                     << closedToo << ")";
      }
      command.back() = copy;
    }
  }
  struct Case {
    const char* what;
    mode_t inputMode;
    mode_t outputMode;
    const char* refused;  // the file that the tool's user may not open
    int openFlags;        // how that user is refused it
  } cases[] = {
      {"read-only Listings.xml", 0644, 0444, output, O_WRONLY},
      {"unreadable input", 0000, 0666, input, O_RDONLY},
  };
  for (const auto& c : cases) {
    testsupport::TempDir run;
    ::chmod(run.path().c_str(), 0755);
    writeFile(run / input, lines(3));
    ::chmod((run / input).c_str(), c.inputMode);
    writeFile(run / output, "old");
    ::chmod((run / output).c_str(), c.outputMode);
    if (std::string why = notRefused(run.path(), c.refused, c.openFlags); !why.empty()) {
      GTEST_SKIP() << c.what << ": " << why;
    }
    auto result = testsupport::runProgram(command, run.path(), options);
    EXPECT_EQ(result.status, 1) << c.what;
    EXPECT_TRUE(reportSays(result, "File access denied")) << c.what << ": " << escaped(result.err);
    EXPECT_EQ(readFile(run / output), "old") << c.what;
  }
}

TEST_F(RealFaults, UnusableInputLeavesTheOutputUntouched) {
  ASSERT_EQ(::mkdir((dir / input).c_str(), 0755), 0);
  writeFile(dir / output, "old");
  auto result = testsupport::runTool(dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(reportSays(result, "File access denied")) << escaped(result.err);
  EXPECT_EQ(readFile(dir / output), "old");
}

}  // namespace
