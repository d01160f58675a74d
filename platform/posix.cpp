// POSIX implementation of the platform layer.
// Implementation here must contain only code valid on all UNIX variants,
// except where marked as Linux-specific with a fallback beside it.

#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// The raw system calls of the file calls, replaceable by tests.
enum CallIndex { callOpen, callClose, callRead, callWrite, callFstat, callFcntl, callFtruncate, callLseek };

struct SystemCallEntry {
  const char* name;
  SystemCall current;
  SystemCall original;
};

template <typename Function>
SystemCall erase(Function* function) {
  return reinterpret_cast<SystemCall>(function);
}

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
int sysLock(int fd, struct flock* lock) {
#ifdef F_OFD_SETLK
  return call<int(int, int, ...)>(callFcntl)(fd, F_OFD_SETLK, lock);
#else
  return call<int(int, int, ...)>(callFcntl)(fd, F_SETLK, lock);
#endif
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
  if (fd == -1) return errorCodeOf(errno);
  if (fd <= STDERR_FILENO) {
    int high = sysDuplicateAbove(fd, STDERR_FILENO + 1);
    int saved = errno;
    sysClose(fd);
    if (high == -1) return errorCodeOf(saved);
    fd = high;
  }
  descriptor = fd;
  return 0;
}

// Takes a lock of `type` on the whole file for this open alone, without
// waiting. Locks of one open exclude those of every other open of the same
// file, in this process as in others, which is what keeps a second writer
// away. A file system that keeps no locks is used without them.
// (Open-file-description locks are Linux-specific; elsewhere the process-wide
// locks of F_SETLK stand in, which do not keep this process's own opens apart.)
ErrorCode lockWholeFile(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  if (retryAfterSignal(sysLock, fd, &lock) == 0) return 0;
  switch (errno) {
    case EAGAIN:
    case EACCES: return error::sharingViolation;
    case ENOLCK:
    case EINVAL:
    case EOPNOTSUPP:
    case ENOSYS: return 0;  // no locks here
    default: return errorCodeOf(errno);
  }
}

// Opens `name` with `flags`. A regular file is also locked with `lockType`;
// devices and pipes are shared the way the system shares them. On a failure
// nothing stays open.
ErrorCode openFile(const char* name, int flags, short lockType, int& descriptor, mode_t& mode) {
  int fd = -1;
  if (ErrorCode code = openDescriptor(name, flags, fd)) return code;
  struct stat status;
  ErrorCode code = 0;
  if (sysFstat(fd, &status) == -1) {
    code = errorCodeOf(errno);
  } else {
    mode = status.st_mode;
    if (S_ISREG(mode)) code = lockWholeFile(fd, lockType);
  }
  if (code != 0) {
    sysClose(fd);
    return code;
  }
  descriptor = fd;
  return 0;
}

}  // namespace

void prepareProcess() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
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
  mode_t mode = 0;
  if (ErrorCode code = openFile(name, O_RDONLY, F_RDLCK, fd, mode)) return code;
  // A directory opens for reading here but cannot be read as a file: refuse it
  // now, before the output is touched.
  if (S_ISDIR(mode)) {
    sysClose(fd);
    return error::accessDenied;
  }
  handle = fd;
  return 0;
}

ErrorCode createForWriting(const char* name, Handle& handle) {
  // Truncated only once the lock is held, so that a file in use stays whole.
  int fd = -1;
  mode_t mode = 0;
  if (ErrorCode code = openFile(name, O_WRONLY | O_CREAT, F_WRLCK, fd, mode)) {
    // With O_CREAT a missing file is made, so ENOENT can only mean a missing directory.
    return code == error::fileNotFound ? error::pathNotFound : code;
  }
  if (S_ISREG(mode) && retryAfterSignal(sysFtruncate, fd, off_t{0}) == -1) {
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
      off_t end = sysLseek(fd, 0, SEEK_CUR);
      struct stat status;
      if (end != -1 && sysFstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
          retryAfterSignal(sysFtruncate, fd, static_cast<off_t>(end - static_cast<off_t>(done))) == 0) {
        sysLseek(fd, end - static_cast<off_t>(done), SEEK_SET);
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
  if (sysFstat(toDescriptor(handle), &status) == -1) return FileType::unknown;
  if (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) return FileType::disk;
  if (S_ISCHR(status.st_mode)) return FileType::character;
  if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) return FileType::pipe;
  return FileType::unknown;
}

ErrorCode closeFile(Handle handle) {
  // The descriptor is released even when close is interrupted; never retry.
  if (sysClose(toDescriptor(handle)) == -1 && errno != EINTR) return errorCodeOf(errno);
  return 0;
}

namespace {

// Linux-specific: a tracer of this process shows in /proc/self/status.
// Without it, nobody is taken to be attached.
bool traced() {
  int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd == -1) return false;
  char status[4096];
  ssize_t got = ::read(fd, status, sizeof status - 1);
  ::close(fd);
  if (got <= 0) return false;
  status[got] = '\0';
  const char* tracer = std::strstr(status, "TracerPid:");
  if (tracer == nullptr) return false;
  tracer += std::strlen("TracerPid:");
  while (*tracer == ' ' || *tracer == '\t') ++tracer;
  return *tracer != '0';
}

}  // namespace

void offerFailureToSystem(const void*) {
  // A tracer sees the signal arrive in the frames of the failing step; when
  // it lets the signal through, the process ends on it.
  if (traced()) std::abort();
}

namespace {

struct ModuleSearch {
  std::uintptr_t address;
  bool found;
  std::uintptr_t base;
  const char* name;
};

int findModule(struct dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<ModuleSearch*>(data);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
    if (search->address >= start && search->address - start < segment.p_memsz) {
      search->found = true;
      search->base = info->dlpi_addr;
      search->name = info->dlpi_name;
      return 1;
    }
  }
  return 0;
}

std::size_t copyPath(const char* source, char* path, std::size_t size) {
  std::size_t length = std::strlen(source);
  if (length > size - 1) length = size - 1;
  std::memcpy(path, source, length);
  path[length] = '\0';
  return length;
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
  // Linux-specific: the kernel's link to the executable, whatever argv[0] says.
  ssize_t length = ::readlink("/proc/self/exe", path, size - 1);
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
  // Without /proc (a bare chroot, a minimal container), the name the program
  // was started with, which the kernel hands every process (Linux-specific).
  auto* started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
  if (started != nullptr) return copyPath(started, path, size);
  path[0] = '\0';
  return 0;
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

void exitProcess(int status) { ::_exit(status); }

bool replaceSystemCall(const char* name, SystemCall call) {
  for (auto& entry : systemCalls) {
    if (std::strcmp(entry.name, name) == 0) {
      entry.current = call != nullptr ? call : entry.original;
      return true;
    }
  }
  return false;
}

SystemCall systemCall(const char* name) {
  for (const auto& entry : systemCalls) {
    if (std::strcmp(entry.name, name) == 0) return entry.current;
  }
  return nullptr;
}

}  // namespace platform
