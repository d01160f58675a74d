// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// Linux implementation of the platform layer. It uses what only Linux and
// its C library give (the auxiliary vector, /proc/self/exe, the loader's
// list of modules) beside the POSIX calls; the build compiles it for Linux
// alone.

#include "platform/platform.h"
#include "platform/call_table.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(LISTINGS_REWRITE_COVERAGE)
#include <sys/resource.h>

extern "C" void __gcov_dump();
#endif

namespace platform {
namespace {

// The raw system calls of the file calls, replaceable by tests.
enum CallIndex { callOpen, callClose, callRead, callWrite, callFstat, callFcntl, callFtruncate, callLseek };

using SystemCallEntry = calltable::Entry;
using calltable::erase;

SystemCallEntry systemCalls[] = {
    {"open", erase(&::open), erase(&::open)},
    {"close", erase(&::close), erase(&::close)},
    {"read", erase(&::read), erase(&::read)},
    {"write", erase(&::write), erase(&::write)},
    {"fstat", erase(&::fstat), erase(&::fstat)},
    {"fcntl", erase(&::fcntl), erase(&::fcntl)},
    {"ftruncate", erase(&::ftruncate), erase(&::ftruncate)},
    {"lseek", erase(&::lseek), erase(&::lseek)},
};

template <typename Function>
Function* call(CallIndex index) {
  return reinterpret_cast<Function*>(systemCalls[index].current);
}

int sysOpen(const char* path, int flags, mode_t mode) {
  return call<int(const char*, int, ...)>(callOpen)(path, flags, mode);
}
int sysClose(int fd) { return call<int(int)>(callClose)(fd); }
ssize_t sysRead(int fd, void* buffer, size_t size) {
  return call<ssize_t(int, void*, size_t)>(callRead)(fd, buffer, size);
}
ssize_t sysWrite(int fd, const void* data, size_t size) {
  return call<ssize_t(int, const void*, size_t)>(callWrite)(fd, data, size);
}
int sysFstat(int fd, struct stat* status) {
  return call<int(int, struct stat*)>(callFstat)(fd, status);
}
int sysDuplicateAbove(int fd, int lowest) {
  return call<int(int, int, ...)>(callFcntl)(fd, F_DUPFD_CLOEXEC, lowest);
}
int sysLock(int fd, int command, struct flock* lock) {
  return call<int(int, int, ...)>(callFcntl)(fd, command, lock);
}
int sysFtruncate(int fd, off_t length) {
  return call<int(int, off_t)>(callFtruncate)(fd, length);
}
off_t sysLseek(int fd, off_t offset, int whence) {
  return call<off_t(int, off_t, int)>(callLseek)(fd, offset, whence);
}

// Calls `function` again for as long as it fails with EINTR.
template <typename Function, typename... Arguments>
auto retryAfterSignal(Function function, Arguments... arguments) {
  decltype(function(arguments...)) result;
  do {
    errno = 0;
    result = function(arguments...);
  } while (result == -1 && errno == EINTR);
  return result;
}

int toDescriptor(Handle handle) { return static_cast<int>(handle); }

// Opens `name`, never on descriptors 0, 1 and 2: a file of the tool's must
// not take the place of a closed standard stream, where a report or another
// program's output would land in it.
ErrorCode openDescriptor(const char* name, int flags, int& descriptor) {
  int fd = retryAfterSignal(sysOpen, name, flags | O_CLOEXEC | O_NOCTTY, mode_t{0666});
  if (fd == -1) {
    // With O_CREAT a missing file is made, so ENOENT can only mean a missing directory.
    return (flags & O_CREAT) != 0 && errno == ENOENT ? error::pathNotFound : errorCodeOf(errno);
  }
  if (fd <= STDERR_FILENO) {
    int high = retryAfterSignal(sysDuplicateAbove, fd, STDERR_FILENO + 1);
    int saved = errno;
    sysClose(fd);
    // A limit of descriptors at or below 3 leaves no room above 2, which
    // fcntl answers with EINVAL: the process has no descriptor left for the
    // file, as with EMFILE.
    if (high == -1) return saved == EINVAL ? error::tooManyOpenFiles : errorCodeOf(saved);
    fd = high;
  }
  descriptor = fd;
  return 0;
}

// The answers of a lock call that mean "no locks of this kind here": a file
// system that keeps none (ENOLCK, EOPNOTSUPP), or a kernel without the kind
// (EINVAL, ENOSYS).
bool locksUnsupported(int error) {
  return error == ENOLCK || error == EINVAL || error == EOPNOTSUPP || error == ENOSYS;
}

// Takes a lock of `type` on the whole file without waiting. Locks of one open
// file description exclude those of every other, in this process as in
// others, which is what keeps a second writer away. Where those are refused as
// unsupported, the process-wide record lock of F_SETLK stands in (it keeps
// other processes away, not this one's own opens, which the registry of
// inputs below covers). A file system that keeps no locks at all is used
// without them. (Open-file-description locks are Linux-specific; elsewhere
// only the process-wide lock is tried.)
ErrorCode lockWholeFile(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
#ifdef F_OFD_SETLK
  if (retryAfterSignal(sysLock, fd, F_OFD_SETLK, &lock) == 0) return 0;
  // (A lock that is set is only read by the system, never written.)
  if (locksUnsupported(errno) && retryAfterSignal(sysLock, fd, F_SETLK, &lock) == 0) return 0;
#else
  if (retryAfterSignal(sysLock, fd, F_SETLK, &lock) == 0) return 0;
#endif
  if (errno == EAGAIN || errno == EACCES) return error::sharingViolation;
  if (locksUnsupported(errno)) return 0;  // no locks here: two runs at once are not kept apart
  return errorCodeOf(errno);
}

// The inputs this process holds open through openForReading whose bytes an
// output would destroy or feed back into them: regular files, FIFOs and
// block devices (a character device, /dev/null say, may well be both). They
// are kept by identity, so that createForWriting never truncates or writes
// one of them, whether or not the file system keeps locks. The tool opens one
// input; a few more places serve tests that open several.
struct Identity {
  dev_t device;
  ino_t inode;
  int descriptor;  // -1 for a free place
};
Identity inputs[8] = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1},
                      {0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}};

bool keptApart(mode_t mode) { return S_ISREG(mode) || S_ISFIFO(mode) || S_ISBLK(mode); }

bool isOpenInput(const struct stat& status) {
  if (!keptApart(status.st_mode)) return false;
  for (const auto& input : inputs) {
    if (input.descriptor != -1 && input.device == status.st_dev && input.inode == status.st_ino) return true;
  }
  return false;
}

// Opens `name` with `flags`. A file that this process holds open as an input
// is refused for writing, before anything else is done to it. A regular file
// is also locked with `lockType`; devices and pipes are shared the way the
// system shares them. On a failure nothing stays open.
ErrorCode openFile(const char* name, int flags, short lockType, int& descriptor, struct stat& status) {
  int fd = -1;
  if (ErrorCode code = openDescriptor(name, flags, fd)) return code;
  ErrorCode code = 0;
  if (retryAfterSignal(sysFstat, fd, &status) == -1) {
    code = errorCodeOf(errno);
  } else if (lockType == F_WRLCK && isOpenInput(status)) {
    code = error::sharingViolation;
  } else if (S_ISREG(status.st_mode)) {
    code = lockWholeFile(fd, lockType);
  }
  if (code != 0) {
    sysClose(fd);
    return code;
  }
  descriptor = fd;
  return 0;
}

}  // namespace

namespace {

// Catches the signal that hands a failure to a debugger
// (offerFailureToSystem) and does nothing with it. The kernel puts SIGTRAP
// back to its default action, which ends the process, whenever a tracer's
// breakpoint or single step raises one while it is ignored or blocked; it
// leaves a caught one alone. So it is unblocked first (a tracer then sees it
// the moment it is raised) and then caught, also while its handler runs.
void handOverCaught(int) {}

void catchTrap() {
  sigset_t trap;
  sigemptyset(&trap);
  sigaddset(&trap, SIGTRAP);
  sigprocmask(SIG_UNBLOCK, &trap, nullptr);
  struct sigaction action {};
  action.sa_handler = handOverCaught;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_NODEFER;
  sigaction(SIGTRAP, &action, nullptr);
}

}  // namespace

void prepareProcess() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  catchTrap();
}

ErrorCode errorCodeOf(int systemError) {
  switch (systemError) {
    case 0: return 0;
    case ENOENT: return error::fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return error::pathNotFound;
    case EMFILE:
    case ENFILE: return error::tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return error::accessDenied;
    case EBADF: return error::invalidHandle;
    case ENOMEM: return 8;       // not enough memory
    case ENXIO:
    case ENODEV: return 21;      // device not ready
    case EIO: return 23;         // data error
    case ETXTBSY:
    case EWOULDBLOCK: return error::sharingViolation;
    case EINVAL: return 87;      // invalid parameter
    case EPIPE: return error::brokenPipe;
    case ENOSPC:
    case EDQUOT: return error::diskFull;
    case EBUSY: return 170;      // resource in use
    case EFBIG: return 223;      // file too large
    case EOPNOTSUPP: return 50;  // not supported
    default: return 31;          // device not functioning
  }
}

ErrorCode openForReading(const char* name, Handle& handle) {
  int fd = -1;
  struct stat status;
  if (ErrorCode code = openFile(name, O_RDONLY, F_RDLCK, fd, status)) return code;
  // A directory opens for reading here but cannot be read as a file: refuse it
  // now, before the output is touched.
  if (S_ISDIR(status.st_mode)) {
    sysClose(fd);
    return error::accessDenied;
  }
  if (keptApart(status.st_mode)) {
    Identity* free = nullptr;
    for (auto& input : inputs) {
      if (input.descriptor == -1) {
        free = &input;
        break;
      }
    }
    if (free == nullptr) {
      sysClose(fd);
      return error::tooManyOpenFiles;
    }
    *free = {status.st_dev, status.st_ino, fd};
  }
  handle = fd;
  return 0;
}

ErrorCode createForWriting(const char* name, Handle& handle) {
  // Truncated only once the file is known not to be an open input and the
  // lock is held, so that a file in use stays whole.
  int fd = -1;
  struct stat status;
  if (ErrorCode code = openFile(name, O_WRONLY | O_CREAT, F_WRLCK, fd, status)) return code;
  if (S_ISREG(status.st_mode) && retryAfterSignal(sysFtruncate, fd, off_t{0}) == -1) {
    ErrorCode code = errorCodeOf(errno);
    sysClose(fd);
    return code;
  }
  handle = fd;
  return 0;
}

ErrorCode readBlock(Handle handle, void* buffer, std::size_t size, std::size_t& count) {
  ssize_t got = retryAfterSignal(sysRead, toDescriptor(handle), buffer, size);
  if (got == -1) return errorCodeOf(errno);
  count = static_cast<std::size_t>(got);
  return 0;
}

namespace {

// The rest of writeBlock once a write has taken fewer bytes than handed
// (`written` of them, or -1 with errno set).
[[gnu::noinline]] ErrorCode finishWrite(int fd, const char* bytes, std::size_t size, ssize_t written) {
  std::size_t done = 0;
  for (;; written = sysWrite(fd, bytes + done, size - done)) {
    if (written > 0) {
      done += static_cast<std::size_t>(written);
      if (done == size) return 0;
      continue;
    }
    if (written == -1 && errno == EINTR) continue;
    // No progress: a full device.
    ErrorCode code = written == 0 ? error::diskFull : errorCodeOf(errno);
    // A write that fails reaches the file not at all: a disk file loses the
    // part that did get in. (A failed rollback changes nothing of the answer.)
    if (done != 0) {
      off_t end = retryAfterSignal(sysLseek, fd, off_t{0}, SEEK_CUR);
      struct stat status;
      if (end != -1 && retryAfterSignal(sysFstat, fd, &status) == 0 && S_ISREG(status.st_mode) &&
          retryAfterSignal(sysFtruncate, fd, static_cast<off_t>(end - static_cast<off_t>(done))) == 0) {
        retryAfterSignal(sysLseek, fd, static_cast<off_t>(end - static_cast<off_t>(done)), SEEK_SET);
      }
    }
    return code;
  }
}

}  // namespace

ErrorCode writeBlock(Handle handle, const void* data, std::size_t size) {
  if (size == 0) return 0;
  int fd = toDescriptor(handle);
  auto* bytes = static_cast<const char*>(data);
  ssize_t written = sysWrite(fd, bytes, size);
  if (written == static_cast<ssize_t>(size)) return 0;
  return finishWrite(fd, bytes, size, written);
}

FileType fileTypeOf(Handle handle) {
  struct stat status;
  if (retryAfterSignal(sysFstat, toDescriptor(handle), &status) == -1) return FileType::unknown;
  if (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) return FileType::disk;
  if (S_ISCHR(status.st_mode)) return FileType::character;
  if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) return FileType::pipe;
  return FileType::unknown;
}

ErrorCode closeFile(Handle handle) {
  int fd = toDescriptor(handle);
  for (auto& input : inputs) {
    if (input.descriptor == fd) input.descriptor = -1;
  }
  // The descriptor is released even when close is interrupted; never retry.
  if (sysClose(fd) == -1 && errno != EINTR) return errorCodeOf(errno);
  return 0;
}

void offerFailureToSystem(const void*) {
  // Caught since prepareProcess, the signal does nothing of itself, and
  // without a tracer it is over at once. On Linux a tracer is shown every
  // signal but SIGKILL: a debugger stops here, in the frames of the failing
  // step, and once it lets the process go on, whether or not it passes the
  // signal on, the report follows.
  std::raise(SIGTRAP);
}

namespace {

struct ModuleSearch {
  std::uintptr_t address;
  bool found;
  std::uintptr_t base;
  const char* name;
};

// A module's image starts where its first loaded segment lies: at its load
// bias for a position-independent one, whose first segment is linked at 0,
// and at the address it is linked at for one that is not.
int findModule(struct dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<ModuleSearch*>(data);
  bool holds = false;
  std::uintptr_t imageStart = UINTPTR_MAX;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
    if (start < imageStart) imageStart = start;
    if (search->address >= start && search->address - start < segment.p_memsz) holds = true;
  }
  if (!holds) return 0;
  search->found = true;
  search->base = imageStart;
  search->name = info->dlpi_name;
  return 1;
}

// Stops at the first module, the program: whether it names an interpreter.
int namesInterpreter(struct dl_phdr_info* info, size_t, void* data) {
  bool& names = *static_cast<bool*>(data);
  for (int i = 0; i < info->dlpi_phnum; ++i) names = names || info->dlpi_phdr[i].p_type == PT_INTERP;
  return 1;
}

// Whether the kernel started the dynamic loader as a program of its own,
// which then loaded this one (`ld.so PROGRAM`, which starts a program whose
// file lacks its execute bit): the kernel's link to the executable then
// leads to the loader.
// The kernel tells a program that it starts with an interpreter where it
// put the interpreter (AT_BASE); a program that names one but is told 0 was
// loaded by the loader started alone (Linux-specific).
bool startedByTheLoader() {
  if (::getauxval(AT_BASE) != 0) return false;
  bool names = false;
  dl_iterate_phdr(namesInterpreter, &names);
  return names;
}

std::size_t copyPath(const char* source, char* path, std::size_t size) {
  std::size_t length = std::strlen(source);
  if (length > size - 1) length = size - 1;
  std::memcpy(path, source, length);
  path[length] = '\0';
  return length;
}

// Writes into `path` (`size` bytes) the path of the file that `started`
// leads to through symbolic links, each relative target taken from its
// link's directory, so that it ends in the file's own name, as the kernel's
// link in /proc does; when that path does not fit, the file's name alone.
// Returns its length. A link that cannot be read ends the walk where it is.
// Fixed buffers: the report is made without memory.
std::size_t followLinks(const char* started, char* path, std::size_t size) {
  char walked[PATH_MAX];
  char target[PATH_MAX];
  std::size_t length = copyPath(started, walked, sizeof walked);
  // As many links as the kernel follows to the file it runs.
  for (int links = 0; links < 40; ++links) {
    ssize_t got = ::readlink(walked, target, sizeof target);
    if (got <= 0 || static_cast<std::size_t>(got) == sizeof target) break;  // the file itself, or no way on
    std::size_t kept = target[0] == '/' ? 0 : lastComponentOf(walked, length);
    if (kept + static_cast<std::size_t>(got) >= sizeof walked) break;
    std::memcpy(walked + kept, target, static_cast<std::size_t>(got));
    length = kept + static_cast<std::size_t>(got);
    walked[length] = '\0';
  }
  std::size_t from = length < size ? 0 : lastComponentOf(walked, length);
  return copyPath(walked + from, path, size);
}

}  // namespace

std::size_t moduleOf(const void* address, std::uintptr_t& base, char* path, std::size_t size) {
  ModuleSearch search{reinterpret_cast<std::uintptr_t>(address), false, 0, nullptr};
  dl_iterate_phdr(findModule, &search);
  if (!search.found) return 0;
  // The executable itself is listed without a name.
  std::size_t length = (search.name != nullptr && search.name[0] != '\0')
                           ? copyPath(search.name, path, size)
                           : executablePath(path, size);
  if (length != 0) base = search.base;
  return length;
}

std::size_t executablePath(char* path, std::size_t size) {
  // Linux-specific: the kernel's link to the executable, whatever argv[0] says,
  // unless the kernel started the loader, which then loaded the program.
  ssize_t length = startedByTheLoader() ? -1 : ::readlink("/proc/self/exe", path, size - 1);
  if (length > 0) {
    path[length] = '\0';
    // An executable deleted or replaced since it started is linked as its
    // path and " (deleted)"; a file of that whole name would be there.
    constexpr char deleted[] = " (deleted)";
    constexpr std::size_t suffix = sizeof deleted - 1;
    struct stat status;
    if (static_cast<std::size_t>(length) > suffix && std::strcmp(path + length - suffix, deleted) == 0 &&
        ::lstat(path, &status) == -1) {
      length -= static_cast<ssize_t>(suffix);
      path[length] = '\0';
    }
    return static_cast<std::size_t>(length);
  }
  // Without /proc (a bare chroot, a minimal container), or when the loader
  // was started, the path the program was started with, which the kernel
  // hands every process and the loader sets to the program it loads
  // (Linux-specific), through the links that lead from it to the
  // executable's file.
  auto* started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
  if (started == nullptr) {
    path[0] = '\0';
    return 0;
  }
  return followLinks(started, path, size);
}

std::size_t lastComponentOf(const char* path, std::size_t length) {
  // No byte of a multi-byte character is '/' in the character sets of paths
  // here, so a plain search finds the separator.
  std::size_t start = length;
  while (start > 0 && path[start - 1] != '/') --start;
  return start;
}

void convertToConsole(char*) {
  // A terminal here shows the same bytes a program writes: nothing to convert.
}

void writeStandardError(const void* data, std::size_t size) {
  [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, data, size);
}

void writeStandardOutput(const void* data, std::size_t size) {
  [[maybe_unused]] ssize_t ignored = ::write(STDOUT_FILENO, data, size);
}

#if defined(LISTINGS_REWRITE_COVERAGE)
namespace {

// The coverage build only: the counts of the run, written before the process
// ends, whatever soft file size limit and descriptors the tests left the run
// with. Its files are closed first, as the end would close them, so that a
// descriptor is free for the counts. (Linux-specific, as the coverage build
// is.)
void writeCoverageCounts() {
  ::close_range(STDERR_FILENO + 1, ~0u, 0);
  rlimit fileSize{};
  if (::getrlimit(RLIMIT_FSIZE, &fileSize) == 0) {
    fileSize.rlim_cur = fileSize.rlim_max;
    ::setrlimit(RLIMIT_FSIZE, &fileSize);
  }
  __gcov_dump();
}

}  // namespace
#endif

void exitProcess(int status) {
#if defined(LISTINGS_REWRITE_COVERAGE)
  writeCoverageCounts();
#endif
  ::_exit(status);
}

bool replaceSystemCall(const char* name, SystemCall call) { return calltable::replace(systemCalls, name, call); }

SystemCall systemCall(const char* name) { return calltable::current(systemCalls, name); }

}  // namespace platform
