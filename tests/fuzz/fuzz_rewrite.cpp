// Fuzz target: any bytes through the real LineReader, rewrite loop and
// LineWriter, over the in-memory platform, checked against a model of the
// Line and drop rules small enough to be obviously right.
//
// The first three bytes of an input choose the sizes of the reads (1 to 256
// bytes, in turn); the rest is the listings file.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "failure/failure.h"
#include "rewrite/rewrite.h"
#include "tests/fuzz/memory_platform.h"
#include "tests/model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::size_t> readSizes;
  while (size > 0 && readSizes.size() < 3) {
    readSizes.push_back(std::size_t{*data} + 1);
    ++data;
    --size;
  }
  std::string_view in(reinterpret_cast<const char*>(data), size);
  memoryfs::reset(in, readSizes);
  failure::pendingIOResult = 0;

  rewrite::rewriteListings();

  if (memoryfs::written() != model::rewritten(in)) std::abort();
  // One write per full block of 128 bytes, and one for the rest at the end.
  const auto& writes = memoryfs::writeSizes();
  for (std::size_t i = 0; i < writes.size(); ++i) {
    if (writes[i] != 128 && !(i + 1 == writes.size() && writes[i] < 128)) std::abort();
  }
  return 0;
}
