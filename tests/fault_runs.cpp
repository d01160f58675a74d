// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// Runs of the tool's whole process in a child of the test, through raw calls
// that count, log and misbehave as planned.

#include "tests/fault_runs.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>
#include <regex>
#include <stdexcept>

#include "failure/report.h"
#include "platform/platform.h"
#include "rewrite/rewrite.h"
#include "tests/system_calls.h"

namespace faultruns {
namespace {

using rawcalls::How;
using rawcalls::Raw;

// The plan and the log of a run, in memory that the child shares with the
// test: room for the calls of a run with a Line of a mebibyte (a write for
// each 128 bytes), and for what it writes.
struct Journal {
  // The planner lies in the shared memory too: runWithPlan sets it before the fork, and the child
  // then advances it call by call.
  rawcalls::Planner planner;
  std::size_t logged;
  // Calls beyond this room still follow the plan; act only stops recording them.
  LoggedCall log[32768];
  std::size_t written;
  char bytes[4 << 20];
};

// The mapping is made on the first call and kept for the life of the process. For a planned run
// that first call must come before the fork, as it does in runWithPlan: a mapping first made in
// the child would never be seen by the test.
Journal* journal() {
  static Journal* shared = [] {
    void* memory = ::mmap(nullptr, sizeof(Journal), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::runtime_error("mmap failed");
    // Placement new starts the lifetime of the Journal in the mapped bytes, with both counts at 0.
    return new (memory) Journal{};
  }();
  return shared;
}

// Tells what a raw call does by plan, and logs it under its number.
rawcalls::Planner::Act act(Raw raw, std::size_t size = 0) {
  Journal& j = *journal();
  rawcalls::Planner::Act planned = j.planner.next(raw, size);
  // Only counted calls take a slot, so that the index in the log is the number of the call.
  if (planned.counted && j.logged < std::size(j.log)) j.log[j.logged++] = {raw, size};
  return planned;
}

// Logs a raw call; the error number it fails with by plan, or 0.
int misbehaviour(Raw raw) { return act(raw).error; }

// Fails the way a system call does, with the reason in errno and -1 as the result; the -1 keeps
// its value when a caller widens it to ssize_t or off_t.
int failWith(int error) {
  errno = error;
  return -1;
}

int plannedOpen(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  auto mode = static_cast<mode_t>(va_arg(arguments, int));
  va_end(arguments);
  // The planned failure comes before the real open, so that no file is opened or created by a call
  // that reports failure.
  if (int error = misbehaviour(Raw::open)) return failWith(error);
  return ::open(path, flags, mode);
}

int plannedClose(int fd) {
  if (int error = misbehaviour(Raw::close)) {
    ::close(fd);  // a failed close releases the descriptor all the same
    // errno is set after the real close, which could otherwise replace the planned error with its
    // own.
    return failWith(error);
  }
  return ::close(fd);
}

ssize_t plannedRead(int fd, void* buffer, size_t size) {
  if (int error = misbehaviour(Raw::read)) return failWith(error);
  return ::read(fd, buffer, size);
}

ssize_t plannedWrite(int fd, const void* data, size_t size) {
  // The size goes to the planner because it can let a write take only a part.
  rawcalls::Planner::Act planned = act(Raw::write, size);
  if (planned.error != 0) return failWith(planned.error);
  if (planned.bytes == 0) return 0;
  // The real write gets only the planned part: if the plan lets 100 of 128 bytes through, 100
  // reach the file and the caller sees a short write.
  ssize_t taken = ::write(fd, data, planned.bytes);
  Journal& j = *journal();
  // What the system took is recorded, not what was asked for. A write that does not fit whole is
  // left out of the record, and its result stays the same. Bytes that a later ftruncate removes
  // from the file remain in the record.
  if (taken > 0 && j.written + static_cast<std::size_t>(taken) <= sizeof j.bytes) {
    std::memcpy(j.bytes + j.written, data, static_cast<std::size_t>(taken));
    j.written += static_cast<std::size_t>(taken);
  }
  return taken;
}

int plannedFstat(int fd, struct stat* status) {
  if (int error = misbehaviour(Raw::fstat)) return failWith(error);
  return ::fstat(fd, status);
}

int plannedFcntl(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  if (int error = misbehaviour(Raw::fcntl)) return failWith(error);
  return ::fcntl(fd, command, argument);
}

int plannedFtruncate(int fd, off_t length) {
  if (int error = misbehaviour(Raw::ftruncate)) return failWith(error);
  return ::ftruncate(fd, length);
}

off_t plannedLseek(int fd, off_t offset, int whence) {
  if (int error = misbehaviour(Raw::lseek)) return failWith(error);
  return ::lseek(fd, offset, whence);
}

// Runs in the child, after the fork, so that the test's own process keeps the system calls it had.
void followPlan() {
  testsupport::replaceSystemCall("open", &plannedOpen);
  testsupport::replaceSystemCall("close", &plannedClose);
  testsupport::replaceSystemCall("read", &plannedRead);
  testsupport::replaceSystemCall("write", &plannedWrite);
  testsupport::replaceSystemCall("fstat", &plannedFstat);
  testsupport::replaceSystemCall("fcntl", &plannedFcntl);
  testsupport::replaceSystemCall("ftruncate", &plannedFtruncate);
  testsupport::replaceSystemCall("lseek", &plannedLseek);
}

}  // namespace

Outcome runInProcess(const testsupport::TempDir& directory, const std::function<void()>& prepare) {
  // Standard error is a pipe, which no file size limit of the child touches;
  // a report is far smaller than what a pipe holds.
  int err[2];
  if (::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // These changes touch only the child. Status 126 marks a child that could not be set up, and
    // _exit leaves without running the exit handlers or flushing the buffers it inherited from the
    // test.
    if (::dup2(err[1], 2) < 0 || ::chdir(directory.path().c_str()) != 0) ::_exit(126);
    if (prepare) prepare();
    // This call has to end the child: if it returned, the child would go on below as a second copy
    // of the test.
    failure::runProcess(rewrite::rewriteListings, std::malloc);
  }
  ::close(err[1]);
  int status = 0;
  // A signal that arrives in the test can interrupt the wait, which is then begun again.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  std::string text;
  char buffer[4096];
  // A read gives 0 only when no write end is open any more, which is why the parent closes its own
  // copy of err[1] first; otherwise this loop would wait for ever.
  for (ssize_t got; (got = ::read(err[0], buffer, sizeof buffer)) != 0;) {
    if (got > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    } else if (errno != EINTR) {
      break;
    }
  }
  ::close(err[0]);
  // A child ended by signal 6, for example, gives 134, apart from the small statuses with which it
  // exits itself.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), text};
}

Outcome runWithPlan(const testsupport::TempDir& directory, const Plan& plan, const std::function<void()>& prepare) {
  Journal& j = *journal();
  // The journal is reset before the fork, so that the child starts with this plan and empty
  // records. The records of the run before are lost here and must have been read by then.
  j.planner = rawcalls::Planner(plan.fault, plan.alsoInterrupted);
  j.logged = 0;
  j.written = 0;
  // Capturing by reference is enough, since the child calls this before runInProcess returns. The
  // calls are replaced last, so that nothing `prepare` does is counted or made to fail.
  return runInProcess(directory, [&prepare] {
    if (prepare) prepare();
    followPlan();
  });
}

std::vector<LoggedCall> loggedCalls() {
  const Journal& j = *journal();
  return std::vector<LoggedCall>(j.log, j.log + j.logged);
}

std::string bytesWritten() {
  const Journal& j = *journal();
  // The length is passed along, so that zero bytes in the output do not end the string.
  return std::string(j.bytes, j.written);
}

std::string reportAddress(const std::string& err, const std::string& module, const std::string& message,
                          const std::string& className) {
  std::smatch match;
  const std::regex report("Exception " + className + " in module " + module + " at ([0-9A-F]{8})\\.\r\n" + message +
                          "\\.\r\n\r\n");
  // The whole text has to match, so a second report or any stray output before or after it gives
  // an empty address.
  return std::regex_match(err, match, report) ? match[1].str() : "";
}

namespace {

using testsupport::input;
using testsupport::output;
using testsupport::writeFile;

// The raw call of a run of "x\n" into a regular "Listings.xml" that the
// model puts first in `step` as `call`.
std::size_t rawCallOf(model::Call call, model::Step step) {
  // The number found holds only for a run with this input, so the cases that use it write "x\n" as
  // well.
  model::Setting setting{"x\n", "old"};
  model::Outcome run = model::run(setting);
  std::vector<rawcalls::RawCall> raws = rawcalls::rawCallsOf(run, setting.output);
  // Each raw call names by index the model's call it belongs to; where several belong to one, the
  // first is returned.
  for (std::size_t at = 0; at < raws.size(); ++at) {
    if (run.calls[raws[at].call].call == call && run.calls[raws[at].call].step == step) return at;
  }
  throw std::logic_error("the model makes no such call");
}

void link(const std::string& target, const std::string& path) {
  if (::symlink(target.c_str(), path.c_str()) != 0) throw std::runtime_error("symlink failed: " + path);
}

}  // namespace

const std::array<StepCase, model::stepCount>& stepCases() {
  using model::Step;
  using testsupport::TempDir;
  // Built on the first call, which is also when rawCallOf asks the model for the numbers of the
  // calls that the two seams make fail.
  static const std::array<StepCase, model::stepCount> cases = {{
      {Step::openInput, "the input is missing", "File not found",
       [](const TempDir& dir) { writeFile(dir / output, "old"); }, RLIM_INFINITY, std::nullopt},
      {Step::createOutput, "Listings.xml is a directory", "File access denied",
       [](const TempDir& dir) {
         // The input has to exist, or the run would already fail in the step before, at opening
         // it.
         writeFile(dir / input, "x\n");
         if (::mkdir((dir / output).c_str(), 0755) != 0) throw std::runtime_error("mkdir failed");
       },
       RLIM_INFINITY, std::nullopt},
      {Step::readLine, "the input is the process's own memory, which fails to read at 0", "I/O error 23",
       [](const TempDir& dir) { link("/proc/self/mem", dir / input); }, RLIM_INFINITY, std::nullopt},
      {Step::writeLine, "a Line to a full device", "I/O error 112",
       [](const TempDir& dir) {
         // /dev/full can be opened, but each write to it fails with ENOSPC, so the run gets past
         // creating its output and fails at writing.
         writeFile(dir / input, "x\n");
         link("/dev/full", dir / output);
       },
       RLIM_INFINITY, std::nullopt},
      {Step::writeDisplayName, "a display-name Line to a full device", "I/O error 112",
       [](const TempDir& dir) {
         writeFile(dir / input, "<display-name>\n");
         link("/dev/full", dir / output);
       },
       RLIM_INFINITY, std::nullopt},
      {Step::atEnd, "the read that asks for more input fails", "I/O error 23",
       [](const TempDir& dir) { writeFile(dir / input, "x\n"); }, RLIM_INFINITY,
       rawcalls::RawFault{rawCallOf(model::Call::read, Step::atEnd), How::fails, EIO}},
      {Step::closeInput, "closing the input fails", "I/O error 23",
       [](const TempDir& dir) { writeFile(dir / input, "x\n"); }, RLIM_INFINITY,
       rawcalls::RawFault{rawCallOf(model::Call::closeInput, Step::closeInput), How::fails, EIO}},
      {Step::closeOutput, "the held bytes pass the file size limit", "I/O error 223",
       [](const TempDir& dir) { writeFile(dir / input, "x\n"); }, 0, std::nullopt},
  }};
  return cases;
}

std::function<void()> limitsOf(const StepCase& c) {
  // Only the limit is copied, so the function returned does not need `c` to stay alive.
  rlim_t limit = c.fileSizeLimit;
  return [limit] { testsupport::limitFileSize(limit); };
}

Outcome runInProcess(const StepCase& c, const testsupport::TempDir& directory) {
  // Only a case with a seam goes through the planned calls; the others leave the journal as it
  // was.
  return c.seam ? runWithPlan(directory, Plan{*c.seam}, limitsOf(c)) : runInProcess(directory, limitsOf(c));
}

std::array<std::string, model::stepCount> stepAddresses() {
  std::array<std::string, model::stepCount> addresses;
  for (const StepCase& c : stepCases()) {
    // Each case gets a fresh directory, so that no file or link of one case is there for the next.
    testsupport::TempDir dir;
    c.setUp(dir);
    Outcome outcome = runInProcess(c, dir);
    if (outcome.status == 1) {
      // The index is the value of the step, not the position of the case. A run that ends with a
      // status other than 1 leaves its entry empty.
      addresses[static_cast<int>(c.step)] = reportAddress(outcome.err, testsupport::thisProgramName(), c.message);
    }
  }
  return addresses;
}

}  // namespace faultruns
