// An in-memory stand-in for the platform layer: "xmltvListings.xml" is a
// byte string handed out in reads of chosen sizes, "Listings.xml" collects
// what is written, and every write is recorded by size.

#include "tests/fuzz/memory_platform.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace memoryfs {
namespace {

// Serves the platform calls from namespace-level state, so a whole run can repeat in one process
// without real files. A run starts with reset, which rewinds the input and empties both records;
// the open, read and write calls then advance that state, and written and writeSizes show the
// result. The state is shared and unguarded, so runs must follow one another.
constexpr platform::Handle inputHandle = 3;
constexpr platform::Handle outputHandle = 4;

std::string_view input;
std::vector<std::size_t> readSizes;
std::size_t reads = 0;
std::size_t position = 0;
std::string output;
std::vector<std::size_t> writes;

}  // namespace

void reset(std::string_view bytes, std::vector<std::size_t> sizes) {
  input = bytes;
  readSizes = std::move(sizes);
  reads = 0;
  position = 0;
  output.clear();
  writes.clear();
}

const std::string& written() { return output; }
const std::vector<std::size_t>& writeSizes() { return writes; }

}  // namespace memoryfs

namespace platform {

using namespace memoryfs;

void prepareProcess() {}
ErrorCode errorCodeOf(int systemError) { return systemError; }

// Opening does not rewind: reading goes on from position, which only reset sets back to 0.
ErrorCode openForReading(const char* name, Handle& handle) {
  if (std::strcmp(name, "xmltvListings.xml") != 0) return error::fileNotFound;
  handle = inputHandle;
  return 0;
}

ErrorCode createForWriting(const char* name, Handle& handle) {
  if (std::strcmp(name, "Listings.xml") != 0) return error::accessDenied;
  output.clear();
  handle = outputHandle;
  return 0;
}

ErrorCode readBlock(Handle handle, void* buffer, std::size_t size, std::size_t& count) {
  if (handle != inputHandle) return error::invalidHandle;
  // With sizes {3, 5}, successive reads want 3, 5, 3 and so on; the modulo wraps the count.
  std::size_t wanted = readSizes.empty() ? size : readSizes[reads++ % readSizes.size()];
  // position never passes input.size(), so the subtraction cannot wrap. At the end count is 0 with
  // a success code, and a listed size of 0 gives the same answer earlier.
  count = std::min({size, wanted, input.size() - position});
  std::memcpy(buffer, input.data() + position, count);
  position += count;
  return 0;
}

ErrorCode writeBlock(Handle handle, const void* data, std::size_t size) {
  if (handle != outputHandle) return error::invalidHandle;
  output.append(static_cast<const char*>(data), size);
  writes.push_back(size);
  return 0;
}

// As a disk file, the output gets whole blocks and the rest at close, not a write at each line
// end.
FileType fileTypeOf(Handle) { return FileType::disk; }
ErrorCode closeFile(Handle) { return 0; }
void offerFailureToSystem(const void*) {}
std::size_t moduleOf(const void*, std::uintptr_t&, char*, std::size_t) { return 0; }
std::size_t executablePath(char* path, std::size_t) {
  path[0] = '\0';
  return 0;
}
std::size_t lastComponentOf(const char*, std::size_t) { return 0; }
void convertToConsole(char*) {}
void writeStandardError(const void*, std::size_t) {}
void writeStandardOutput(const void*, std::size_t) {}
void exitProcess(int status) { std::_Exit(status); }
bool replaceSystemCall(const char*, SystemCall) { return false; }
SystemCall systemCall(const char*) { return nullptr; }

}  // namespace platform
