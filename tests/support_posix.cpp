// Helpers shared by the tests on POSIX systems: runs of programs, and
// whether a file is there.

#include "tests/support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace testsupport {

bool exists(const std::string& path) {
  // The system's own call, built with 64-bit offsets and times as the tests
  // are: the language library's file system calls of a 32-bit build may be
  // the 32-bit ones, which cannot look at a file dated past 2038.
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0;
}

std::string toolPath() { return LISTINGS_REWRITE_EXE; }

std::vector<std::string> emulator() {
  std::vector<std::string> words;
#if defined(LISTINGS_REWRITE_EMULATOR)
  std::string_view joined = LISTINGS_REWRITE_EMULATOR;
  for (std::size_t at = 0; at <= joined.size();) {
    std::size_t end = std::min(joined.find('|', at), joined.size());
    words.emplace_back(joined.substr(at, end - at));
    at = end + 1;
  }
#endif
  return words;
}

bool underEmulation() { return !emulator().empty(); }

std::vector<std::string> toolCommand() {
  std::vector<std::string> command = emulator();
  command.push_back(toolPath());
  return command;
}

namespace {

std::string drain(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

bool closes(const RunOptions& options, int fd) {
  return std::find(options.closeDescriptors.begin(), options.closeDescriptors.end(), fd) !=
         options.closeDescriptors.end();
}

}  // namespace

RunResult runTool(const std::string& directory, const RunOptions& options) {
  return runProgram(toolCommand(), directory, options);
}

RunResult runProgram(const std::vector<std::string>& command, const std::string& directory,
                     const RunOptions& options) {
  // Standard output and error go to pipes, which no file size limit of the
  // child touches. The tool writes far less than a pipe holds, so they are
  // read once it has ended.
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> argv = command;
  argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int in = ::open("/dev/null", O_RDONLY);
    if (in < 0 || ::chdir(directory.c_str()) != 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // Nothing of this test process reaches the tool beyond its three streams.
    ::close_range(3, ~0u, 0);
    for (int fd = 0; fd <= 2; ++fd) {
      if (closes(options, fd)) ::close(fd);
    }
    if (options.beforeExec) options.beforeExec();
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  RunResult result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = drain(out[0]);
  result.err = drain(err[0]);
  ::close(out[0]);
  ::close(err[0]);
  return result;
}

}  // namespace testsupport
