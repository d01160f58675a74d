// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// Helpers shared by the tests on POSIX systems: runs of programs, and
// whether a file is there.

#include "tests/support.h"

#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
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

std::string thisProgram() {
  char path[4096];
  ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) throw std::runtime_error("/proc/self/exe cannot be read");
  return std::string(path, static_cast<std::size_t>(length));
}

std::string thisProgramName() { return std::filesystem::path(thisProgram()).filename().string(); }

bool onNoexecMount(const std::string& path) {
  struct statvfs fileSystem;
  return ::statvfs(path.c_str(), &fileSystem) == 0 && (fileSystem.f_flag & ST_NOEXEC) != 0;
}

std::string placeForPrograms() {
  std::string temporary = std::filesystem::temp_directory_path().string();
  if (!onNoexecMount(temporary)) return temporary;
  return std::filesystem::path(toolPath()).parent_path().string();
}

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

void limitFileSize(unsigned long long bytes) {
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

namespace {

bool closes(const RunOptions& options, int fd) {
  return std::find(options.closeDescriptors.begin(), options.closeDescriptors.end(), fd) !=
         options.closeDescriptors.end();
}

}  // namespace

Started startProgram(const std::vector<std::string>& command, const std::string& directory,
                     const RunOptions& options) {
  // Standard output and error go to pipes, which no file size limit of the
  // child touches, read as the child writes them.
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
    int program = options.startFromDescriptor ? ::open(args[0], O_PATH | O_CLOEXEC) : -1;
    if (options.beforeExec) options.beforeExec();
    if (program >= 0) {
      ::fexecve(program, args.data(), environ);
    } else if (!options.startFromDescriptor) {
      ::execv(args[0], args.data());
    }
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  Started started;
  started.pid = pid;
  started.streams[0] = out[0];
  started.streams[1] = err[0];
  return started;
}

void readOutput(Started& started, int milliseconds) {
  pollfd fds[2] = {{started.streams[0], POLLIN, 0}, {started.streams[1], POLLIN, 0}};
  // (With both streams closed, poll only waits, and never ends at -1.)
  if (milliseconds < 0 && fds[0].fd < 0 && fds[1].fd < 0) return;
  if (::poll(fds, 2, milliseconds) <= 0) return;
  std::string* texts[2] = {&started.result.out, &started.result.err};
  char buffer[4096];
  for (int i = 0; i < 2; ++i) {
    if (fds[i].fd < 0 || fds[i].revents == 0) continue;
    ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got > 0) {
      texts[i]->append(buffer, static_cast<std::size_t>(got));
    } else {
      ::close(fds[i].fd);
      started.streams[i] = -1;
    }
  }
}

namespace {

// Reads the program's streams as they fill, so that a child writing more than
// a pipe holds never waits for this side, until both end or `readUntil`;
// true when both ended.
bool readToEnd(Started& started, std::chrono::steady_clock::time_point readUntil) {
  using Clock = std::chrono::steady_clock;
  while ((started.streams[0] >= 0 || started.streams[1] >= 0) && Clock::now() < readUntil) {
    int wait = -1;
    if (readUntil != Clock::time_point::max()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(readUntil - Clock::now()).count();
      wait = static_cast<int>(std::clamp<long long>(left, 0, 1000));
    }
    readOutput(started, wait);
  }
  return started.streams[0] < 0 && started.streams[1] < 0;
}

}  // namespace

RunResult finishProgram(Started& started, std::chrono::steady_clock::time_point readUntil) {
  readToEnd(started, readUntil);
  for (int& stream : started.streams) {
    if (stream >= 0) ::close(stream);
    stream = -1;
  }
  int status = 0;
  pid_t waited;
  while ((waited = ::waitpid(started.pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (waited != started.pid) {
    started.result.status = -1;
  } else {
    started.result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return started.result;
}

RunResult runTool(const std::string& directory, const RunOptions& options) {
  return runProgram(toolCommand(), directory, options);
}

RunResult runProgram(const std::vector<std::string>& command, const std::string& directory,
                     const RunOptions& options) {
  Started started = startProgram(command, directory, options);
  return finishProgram(started);
}

namespace {

// Whether the program has ended, leaving it to be waited for.
bool hasEnded(const Started& started) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(started.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == started.pid;
}

}  // namespace

TwoRuns runTwoAtOnce(const std::vector<std::string>& command, const std::string& directory,
                     const std::string& fifo, std::string_view text, std::chrono::seconds step) {
  using Clock = std::chrono::steady_clock;
  if (::mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  // Open for reading and writing: a FIFO with a writer lets the runs' opens
  // return at once, and with a reader this side's own open does.
  int feed = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (feed < 0) throw std::runtime_error("the FIFO does not open");
  // Each run leads a process group of its own, so that a kill reaches what
  // it started too.
  RunOptions ownGroup;
  ownGroup.beforeExec = [] { ::setpgid(0, 0); };
  // Both are started from this thread, with no other thread beside the forks.
  Started runs[2] = {startProgram(command, directory, ownGroup), startProgram(command, directory, ownGroup)};
  auto ended = [&] { return int{hasEnded(runs[0])} + int{hasEnded(runs[1])}; };
  // Waiting, the runs' output is read as it comes, so that none waits on a
  // full pipe.
  auto readBoth = [&] {
    readOutput(runs[0], 10);
    readOutput(runs[1], 10);
  };
  TwoRuns two;

  auto deadline = Clock::now() + step;
  while (ended() == 0 && Clock::now() < deadline) readBoth();
  two.endedBeforeTheInput = ended();

  // Queued as fast as a run takes it, while one is left to take it.
  deadline = Clock::now() + step;
  while (two.endedBeforeTheInput > 0 && two.inputQueued < text.size() && ended() < 2 && Clock::now() < deadline) {
    ssize_t put = ::write(feed, text.data() + two.inputQueued, text.size() - two.inputQueued);
    if (put > 0) {
      two.inputQueued += static_cast<std::size_t>(put);
    } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
      break;
    } else {
      readBoth();
    }
  }
  ::close(feed);

  if (two.endedBeforeTheInput > 0) {
    deadline = Clock::now() + step;
    while (ended() < 2 && Clock::now() < deadline) readBoth();
  }
  for (Started& run : runs) {
    if (!hasEnded(run)) {
      ::kill(-run.pid, SIGKILL);
      ::kill(run.pid, SIGKILL);
      two.killed = true;
    }
  }
  // The output is read to its end, for a few seconds more at most: something
  // a run started, inside its group or outside, may hold its pipes. (Neither
  // group's number can have been taken again: its leader is not reaped yet.)
  auto readUntil = Clock::now() + std::chrono::seconds(two.killed ? 5 : 30);
  for (int i = 0; i < 2; ++i) {
    if (!readToEnd(runs[i], readUntil)) {
      ::kill(-runs[i].pid, SIGKILL);
      two.outputCutShort = true;
    }
    two.results[i] = finishProgram(runs[i], readUntil);
  }
  return two;
}

namespace {

template <typename Header, typename Segment>
std::string interpreterIn(const std::string& file, const std::string& path) {
  Header header;
  if (file.size() < sizeof header) throw std::runtime_error(path + ": too short for an ELF header");
  std::memcpy(&header, file.data(), sizeof header);
  for (std::size_t i = 0; i < header.e_phnum; ++i) {
    Segment segment;
    std::size_t at = header.e_phoff + i * header.e_phentsize;
    if (header.e_phentsize < sizeof segment || at + sizeof segment > file.size()) {
      throw std::runtime_error(path + ": a program header past the end of the file");
    }
    std::memcpy(&segment, file.data() + at, sizeof segment);
    if (segment.p_type != PT_INTERP) continue;
    if (segment.p_offset + segment.p_filesz > file.size() || segment.p_filesz == 0) {
      throw std::runtime_error(path + ": the interpreter's name lies past the end of the file");
    }
    return std::string(file.c_str() + segment.p_offset);  // up to its zero byte
  }
  return "";
}

}  // namespace

std::string interpreterOf(const std::string& path) {
  const std::string file = readFile(path);
  const bool bigEndian = std::endian::native == std::endian::big;
  if (file.compare(0, SELFMAG, ELFMAG) != 0 || file.size() < EI_NIDENT ||
      file[EI_DATA] != (bigEndian ? ELFDATA2MSB : ELFDATA2LSB)) {
    throw std::runtime_error(path + ": not an ELF file of this process's byte order");
  }
  if (file[EI_CLASS] == ELFCLASS64) return interpreterIn<Elf64_Ehdr, Elf64_Phdr>(file, path);
  if (file[EI_CLASS] == ELFCLASS32) return interpreterIn<Elf32_Ehdr, Elf32_Phdr>(file, path);
  throw std::runtime_error(path + ": an ELF file of no known class");
}

}  // namespace testsupport
