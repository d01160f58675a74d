// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// In-memory stand-ins for the raw system calls of the Linux platform layer,
// put in its table: "xmltvListings.xml" is a byte string handed out in reads
// of chosen sizes, "Listings.xml" a disk file, a device or a pipe held in
// memory, and every call is logged and misbehaves as a plan says. The real
// platform layer runs over them: its retries, its completion of writes taken
// in part and its taking back of a failed write's part.

#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tests/model.h"
#include "tests/raw_calls.h"

namespace memorycalls {

/// Puts the stand-ins in the platform layer's table, with no file open, for
/// a run of `setting` in which `planner` tells each raw call what it does.
/// The setting's strings must outlive the run.
void start(const model::Setting& setting, const rawcalls::Planner& planner);

/// Closes, through the platform layer and without a plan, every file that
/// the run left open (a failed run closes nothing), so that the next run
/// starts afresh.
void closeWhatIsLeftOpen();

/// What the output holds: a disk file's bytes, or every byte the device or
/// pipe took.
const std::string& output();

/// Every raw call of the run, by number (see rawcalls::Planner), with its
/// size for a write.
struct LoggedCall {
  rawcalls::Raw raw;
  std::size_t size;
};
const std::vector<LoggedCall>& log();

/// True when the run did something that no platform layer may: wrote to the
/// input, used a descriptor it did not have, asked for another file.
bool misused();

}  // namespace memorycalls
