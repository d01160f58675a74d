// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// Where a failure report's address must lie in the program that printed it:
// exactly at the return point of one call of the tool, found in the
// program's own disassembly and line table (tests/report_places.py, with
// the build's own binutils). The tool's own code plays no part in the
// answer.

#pragma once

#include <string>
#include <vector>

#include "tests/model.h"

namespace symbols {

/// The binutils of the build that made a program (a cross build's own).
struct Binutils {
  std::string objdump;
  std::string addr2line;
};

#if defined(LISTINGS_REWRITE_OBJDUMP)
/// The binutils of the build that made these tests.
inline Binutils ofThisBuild() { return {LISTINGS_REWRITE_OBJDUMP, LISTINGS_REWRITE_ADDR2LINE}; }
#endif

/// A place of the tool that a report can name, by its name in
/// tests/report_places.py, which holds each one's source line.
using Place = const char*;

/// The check after `step` in the rewrite loop.
Place checkPlace(model::Step step);

/// Memory that runs out: for the input's read block, for a Line that grows,
/// and during start-up (the fallback report's absolute address).
inline constexpr Place blockAllocation = "block-allocation";
inline constexpr Place lineGrowth = "line-growth";
inline constexpr Place startup = "startup";

/// The return point of a call at a place: the 8 digits that name it in a
/// report (its offset from the start of the program's image), its address
/// as the program is linked, and the call's source line and function.
struct ReturnPoint {
  std::string digits;
  unsigned long long address;
  std::string line;
  std::string function;
};

/// The return points of `place` in `program`: one, or more where the
/// compiler made the place's call more than once. Looked up once per
/// program. Throws when the lookup fails (no line information, a place not
/// found, a tool that fails).
std::vector<ReturnPoint> returnPoints(const Binutils& tools, const std::string& program, Place place);

/// Empty when the report's `digits`, printed by `program`, name `place`
/// exactly: one of its return points, as an offset from the start of the
/// program's image; otherwise what is wrong.
std::string misplaced(const Binutils& tools, const std::string& program, const std::string& digits, Place place);

}  // namespace symbols
