// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// In-memory raw system calls, logged and misbehaving as planned.

#include "tests/fuzz/memory_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "platform/platform.h"
#include "tests/system_calls.h"

namespace memorycalls {
namespace {

using rawcalls::Raw;

// fakeOpen compares the whole path with these names, so even "./Listings.xml" would count as
// misuse.
constexpr const char* inputName = "xmltvListings.xml";
constexpr const char* outputName = "Listings.xml";

// `none` comes first and so has the value 0, which makes the zero-initialized descriptors free
// from the start.
enum class File { none, input, output };

// Borrowed from the caller of start and read again by later calls, so it must stay alive until the
// run is closed.
const model::Setting* setting;
rawcalls::Planner planner;
// True from start until closeWhatIsLeftOpen; outside that span calls succeed without being
// counted.
bool planned = false;
std::vector<LoggedCall> calls;
// Stays set once a call sets it, until the next start.
bool misuse = false;

// Eight slots leave descriptors 3 to 7, so five files can be open at once and a sixth open fails
// with EMFILE.
File descriptors[8];  // by descriptor; 0 to 2 are never handed out
std::size_t inputPosition = 0;
// Chooses the size of the next read; reads that fail by plan do not move it on.
std::size_t successfulReads = 0;
std::string outputBytes;
std::size_t outputPosition = 0;

// Tells what a raw call does by plan, and logs it under its number;
// outside a run, nothing.
rawcalls::Planner::Act act(Raw raw, std::size_t size = 0) {
  // No error and the full size: the call does all it was asked to.
  if (!planned) return {0, size};
  rawcalls::Planner::Act act = planner.next(raw, size);
  if (act.counted) calls.push_back({raw, size});
  return act;
}

int failWith(int error) {
  errno = error;
  return -1;
}

File fileOf(int fd) {
  // The range is checked before the table is indexed, so a wild descriptor is recorded as misuse
  // and not looked up.
  if (fd < 3 || fd >= static_cast<int>(std::size(descriptors)) || descriptors[fd] == File::none) {
    misuse = true;
    return File::none;
  }
  return descriptors[fd];
}

int fakeOpen(const char* path, int flags, ...) {
  // A planned failure comes before anything else, so it hands out no descriptor.
  if (int error = act(Raw::open).error) return failWith(error);
  File file = std::strcmp(path, inputName) == 0 ? File::input : std::strcmp(path, outputName) == 0 ? File::output
                                                                                                    : File::none;
  bool writing = (flags & O_ACCMODE) != O_RDONLY;
  // The input may be opened only for reading and the output only for writing; the mask above
  // leaves flags such as O_CREAT out of this test.
  if (file == File::none || writing != (file == File::output)) {
    misuse = true;
    return failWith(ENOENT);
  }
  // The lowest free descriptor is given, as POSIX has it.
  for (int fd = 3; fd < static_cast<int>(std::size(descriptors)); ++fd) {
    if (descriptors[fd] == File::none) {
      descriptors[fd] = file;
      if (file == File::input) inputPosition = 0;
      if (file == File::output) outputPosition = 0;  // opened without truncation
      return fd;
    }
  }
  return failWith(EMFILE);
}

int fakeClose(int fd) {
  int error = act(Raw::close).error;
  // The check and the release happen whether or not an error is planned.
  if (fileOf(fd) != File::none) descriptors[fd] = File::none;  // released even when the close fails
  return error != 0 ? failWith(error) : 0;
}

ssize_t fakeRead(int fd, void* buffer, size_t size) {
  if (int error = act(Raw::read).error) return failWith(error);
  if (fileOf(fd) != File::input) {
    misuse = true;
    return failWith(EBADF);
  }
  std::size_t count = setting->input.size() - inputPosition;
  if (size < count) count = size;
  const auto& sizes = setting->readSizes;
  // The sizes are used in turn and cap what is left. With sizes 3, 1 and 5, ten bytes of input and
  // a large buffer, the reads give 3, 1, 5, 1 and then 0 for the end.
  if (!sizes.empty() && sizes[successfulReads % sizes.size()] < count) count = sizes[successfulReads % sizes.size()];
  ++successfulReads;
  if (count != 0) std::memcpy(buffer, setting->input.data() + inputPosition, count);
  inputPosition += count;
  return static_cast<ssize_t>(count);
}

ssize_t fakeWrite(int fd, const void* data, size_t size) {
  rawcalls::Planner::Act planned = act(Raw::write, size);
  if (planned.error != 0) return failWith(planned.error);
  if (fileOf(fd) != File::output) {
    misuse = true;
    return failWith(EBADF);
  }
  const char* bytes = static_cast<const char*>(data);
  if (setting->output == model::Output::disk) {
    // A write past the end first makes the file longer, and the replacement then overwrites in
    // place. Writing "ab" at 0 over "previous" leaves "abevious", so old bytes stay until
    // ftruncate cuts them off.
    if (outputBytes.size() < outputPosition + planned.bytes) outputBytes.resize(outputPosition + planned.bytes);
    outputBytes.replace(outputPosition, planned.bytes, bytes, planned.bytes);
    outputPosition += planned.bytes;
  } else {
    // A device or pipe has no position; it just collects what it takes.
    outputBytes.append(bytes, planned.bytes);
  }
  return static_cast<ssize_t>(planned.bytes);
}

int fakeFstat(int fd, struct stat* status) {
  if (int error = act(Raw::fstat).error) return failWith(error);
  File file = fileOf(fd);
  if (file == File::none) return failWith(EBADF);
  *status = {};
  status->st_dev = 1;
  // The inode numbers differ on one device, so that the two names are seen as two separate files.
  status->st_ino = file == File::input ? 1 : 2;
  status->st_mode = S_IFREG | 0644;
  if (file == File::output) {
    switch (setting->output) {
      case model::Output::disk: break;
      case model::Output::character: status->st_mode = S_IFCHR | 0666; break;
      case model::Output::pipe: status->st_mode = S_IFIFO | 0600; break;
      case model::Output::unknown: status->st_mode = 0; break;  // no type the layer knows
    }
  }
  return 0;
}

int fakeFcntl(int fd, int command, ...) {
  if (int error = act(Raw::fcntl).error) return failWith(error);
  bool lock = command == F_SETLK;
#ifdef F_OFD_SETLK
  lock = lock || command == F_OFD_SETLK;
#endif
  // Only a lock request that does not wait is accepted, on any open descriptor, and it is granted
  // whatever its range or type.
  if (!lock || fileOf(fd) == File::none) {
    misuse = true;
    return failWith(EINVAL);
  }
  return 0;
}

int fakeFtruncate(int fd, off_t length) {
  if (int error = act(Raw::ftruncate).error) return failWith(error);
  if (fileOf(fd) != File::output || setting->output != model::Output::disk) {
    misuse = true;
    return failWith(EINVAL);
  }
  // The write position stays where it was, as with the real call; after shortening, a caller must
  // seek back before it writes at the new end.
  outputBytes.resize(static_cast<std::size_t>(length));
  return 0;
}

off_t fakeLseek(int fd, off_t offset, int whence) {
  if (int error = act(Raw::lseek).error) return failWith(error);
  if (fileOf(fd) != File::output) {
    misuse = true;
    return failWith(EBADF);
  }
  // A pipe refuses to seek, while a device or a file of unknown type accepts it and stays at 0.
  if (setting->output == model::Output::pipe) return failWith(ESPIPE);
  if (setting->output != model::Output::disk) return 0;
  // With the position at 25, an offset of -5 from SEEK_CUR gives 20. SEEK_END is refused.
  if (whence == SEEK_CUR) offset += static_cast<off_t>(outputPosition);
  else if (whence != SEEK_SET) return failWith(EINVAL);
  outputPosition = static_cast<std::size_t>(offset);
  return offset;
}

}  // namespace

void start(const model::Setting& runSetting, const rawcalls::Planner& runPlanner) {
  testsupport::replaceSystemCall("open", &fakeOpen);
  testsupport::replaceSystemCall("close", &fakeClose);
  testsupport::replaceSystemCall("read", &fakeRead);
  testsupport::replaceSystemCall("write", &fakeWrite);
  testsupport::replaceSystemCall("fstat", &fakeFstat);
  testsupport::replaceSystemCall("fcntl", &fakeFcntl);
  testsupport::replaceSystemCall("ftruncate", &fakeFtruncate);
  testsupport::replaceSystemCall("lseek", &fakeLseek);
  setting = &runSetting;
  planner = runPlanner;
  planned = true;
  calls.clear();
  misuse = false;
  // The descriptors are not reset here; closeWhatIsLeftOpen must have freed them after the run
  // before.
  inputPosition = successfulReads = outputPosition = 0;
  // A disk file starts with its previous bytes, because opening it does not truncate; the other
  // kinds start empty.
  outputBytes = runSetting.output == model::Output::disk ? std::string(runSetting.previousOutput) : "";
}

void closeWhatIsLeftOpen() {
  // The plan is switched off first, so that these closes cannot fail by plan and do not appear in
  // the log of the run.
  planned = false;
  for (int fd = 3; fd < static_cast<int>(std::size(descriptors)); ++fd) {
    // The close comes back to fakeClose through the table, which frees the slot.
    if (descriptors[fd] != File::none) platform::closeFile(fd);
  }
}

const std::string& output() { return outputBytes; }
const std::vector<LoggedCall>& log() { return calls; }
bool misused() { return misuse; }

}  // namespace memorycalls
