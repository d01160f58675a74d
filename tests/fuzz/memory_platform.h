// An in-memory stand-in for the platform layer, for fuzzing the whole
// rewrite without touching the disk.

#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace memoryfs {

/// Makes `bytes` the input, handed out in reads of the sizes in `sizes`
/// (taken in turn, over and over; none given: whatever is asked), and
/// empties the output. `bytes` must outlive the run.
void reset(std::string_view bytes, std::vector<std::size_t> sizes);

/// Everything written to the output, and the size of each write.
const std::string& written();
const std::vector<std::size_t>& writeSizes();

}  // namespace memoryfs
