// Every raw system call of a run, made to fail in turn: the first run fails
// its first call, the next its second, and so on until a run meets no fault.
// Every run must end either with the exact output and exit status 0, or with
// the matching failure report and exit status 1, the input unchanged, and
// "Listings.xml" untouched or holding whole 128-byte blocks of the output.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <regex>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "failure/failure.h"
#include "failure/report.h"
#include "rewrite/rewrite.h"
#include "tests/model.h"
#include "tests/support.h"
#include "tests/system_calls.h"

namespace {

using testsupport::escaped;
using testsupport::readFile;

// Shared between this test and the runs it forks.
struct Plan {
  int calls;       // raw calls made so far in the run
  int failAt;      // the call that fails, counted from 1
  int error;       // with this errno
  bool shortOnly;  // instead, that call (a write) takes half of its bytes
};
Plan* plan;

bool failsNow() { return ++plan->calls == plan->failAt && !plan->shortOnly; }

int fail() {
  errno = plan->error;
  return -1;
}

int faultyOpen(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  auto mode = static_cast<mode_t>(va_arg(arguments, int));
  va_end(arguments);
  return failsNow() ? fail() : ::open(path, flags, mode);
}
int faultyClose(int fd) {
  if (!failsNow()) return ::close(fd);
  ::close(fd);  // a failed close still releases the descriptor
  return fail();
}
ssize_t faultyRead(int fd, void* buffer, size_t size) { return failsNow() ? fail() : ::read(fd, buffer, size); }
ssize_t faultyWrite(int fd, const void* data, size_t size) {
  ++plan->calls;
  if (plan->calls == plan->failAt && plan->shortOnly) return ::write(fd, data, (size + 1) / 2);
  if (plan->calls == plan->failAt) return fail();
  return ::write(fd, data, size);
}
int faultyFstat(int fd, struct stat* status) { return failsNow() ? fail() : ::fstat(fd, status); }
int faultyFcntl(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  return failsNow() ? fail() : ::fcntl(fd, command, argument);
}
int faultyFtruncate(int fd, off_t length) { return failsNow() ? fail() : ::ftruncate(fd, length); }
off_t faultyLseek(int fd, off_t offset, int whence) {
  return failsNow() ? static_cast<off_t>(fail()) : ::lseek(fd, offset, whence);
}

std::string listings() {
  std::string in = "<?xml version=\"1.0\"?>\r\n<tv>\r\n";
  for (int c = 0; in.size() < 70000; ++c) {
    std::string id = "c" + std::to_string(c) + ".example.tv";
    in += "  <channel id=\"" + id + "\">\n    <display-name>" + std::to_string(c) +
          "</display-name>\r\n    <display-name>Channel " + std::to_string(c) + "</display-name>\n  </channel>\n";
    in += "  <programme start=\"20261213060000 +0000\" channel=\"" + id + "\">\r\n    <title>Show " +
          std::to_string(c) + "</title>\r\n  </programme>\r\n";
  }
  return in + "</tv>\r\n";
}

const std::string previousOutput = "the previous Listings.xml";

class FaultInjection : public ::testing::Test {
 protected:
  void SetUp() override {
    void* shared = ::mmap(nullptr, sizeof(Plan), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    plan = static_cast<Plan*>(shared);
  }
  void TearDown() override { ::munmap(plan, sizeof(Plan)); }

  struct Outcome {
    int status;
    std::string err;
    std::string output;
    bool inputUnchanged;
  };

  // One run of the tool's whole process, in a child, with the plan in force.
  Outcome run() {
    testsupport::TempDir dir;
    testsupport::writeFile(dir / rewrite::inputName, input);
    testsupport::writeFile(dir / rewrite::outputName, previousOutput);
    std::string errPath = dir / "stderr";
    plan->calls = 0;
    pid_t pid = ::fork();
    if (pid == 0) {
      int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (err < 0 || ::dup2(err, 2) < 0 || ::chdir(dir.path().c_str()) != 0) ::_exit(126);
      testsupport::ScopedSystemCall calls[] = {
          {"open", &faultyOpen},   {"close", &faultyClose}, {"read", &faultyRead},
          {"write", &faultyWrite}, {"fstat", &faultyFstat}, {"fcntl", &faultyFcntl},
          {"ftruncate", &faultyFtruncate}, {"lseek", &faultyLseek},
      };
      failure::runProcess(rewrite::rewriteListings, std::malloc);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), readFile(errPath),
            readFile(dir / rewrite::outputName), readFile(dir / rewrite::inputName) == input};
  }

  // Fails call 1, 2, … with `error` until a run meets no fault; returns the
  // number of runs.
  int failEachCallInTurn(int error, bool shortOnly) {
    const std::string expected = model::rewritten(input);
    const std::string message(failure::EInOutError(platform::errorCodeOf(error)).message());
    const std::regex report("Exception EInOutError in module [^ ]+ at [0-9A-F]{8}\\.\r\n(" + message +
                            "|I/O error 105)\\.\r\n\r\n");
    for (int n = 1;; ++n) {
      *plan = Plan{0, n, error, shortOnly};
      Outcome outcome = run();
      std::string where = "call " + std::to_string(n) + " failing with errno " + std::to_string(error) +
                          (shortOnly ? " (short write)" : "");
      EXPECT_TRUE(outcome.inputUnchanged) << where;
      if (outcome.status == 0) {
        EXPECT_TRUE(outcome.output == expected) << where;
        EXPECT_EQ(outcome.err, "") << where;
      } else {
        EXPECT_EQ(outcome.status, 1) << where;
        EXPECT_TRUE(std::regex_match(outcome.err, report)) << where << ": " << escaped(outcome.err);
        bool untouched = outcome.output == previousOutput;
        bool wholeBlocks = outcome.output.size() % 128 == 0 && expected.compare(0, outcome.output.size(), outcome.output) == 0;
        bool complete = outcome.output == expected;  // only the final close failed
        EXPECT_TRUE(untouched || wholeBlocks || complete)
            << where << ": Listings.xml holds " << outcome.output.size() << " bytes";
      }
      if (plan->calls < n) return n;  // this run met no fault
      if (testing::Test::HasFailure()) return n;
    }
  }

  const std::string input = listings();
};

TEST_F(FaultInjection, EveryCallFailingInTurn) {
  for (int error : {EIO, ENOSPC, EROFS}) {
    int runs = failEachCallInTurn(error, false);
    EXPECT_GT(runs, 400) << "every run of this input makes that many calls";
  }
}

TEST_F(FaultInjection, InterruptedCallsAndShortWritesChangeNothing) {
  failEachCallInTurn(EINTR, false);
  failEachCallInTurn(0, true);
}

TEST(ReferenceRewrite, AgreesWithTheExamples) {
  EXPECT_EQ(model::rewritten(""), "\r\n");
  EXPECT_EQ(model::rewritten("a\n\n"), "a\r\n\r\n");
  EXPECT_EQ(model::rewritten("<channel id=1>\n<display-name>a\r\n<display-name>b"), "<channel id=1>\r\n<display-name>b\r\n");
}

}  // namespace
