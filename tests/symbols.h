// Where a failure report's address lies in the program that printed it,
// asked of the build's own binutils: the function whose code holds it, and
// the source line where the build has line information. The tool's own code
// plays no part in the answer.

#pragma once

#include <string>

#include "tests/model.h"

namespace symbols {

/// The binutils of the build that made a program (a cross build's own).
struct Binutils {
  std::string nm;
  std::string addr2line;
};

#if defined(LISTINGS_REWRITE_NM)
/// The binutils of the build that made these tests.
inline Binutils ofThisBuild() { return {LISTINGS_REWRITE_NM, LISTINGS_REWRITE_ADDR2LINE}; }
#endif

/// The address that the report's 8 hexadecimal digits name in `program`: the
/// offset from its load address put on the address the linker laid it out
/// at (0 for an ELF file, whose symbols are addresses from there; the image
/// base of a PE file). Throws when `program` cannot be read.
unsigned long long linkedAddress(const std::string& program, const std::string& digits);

/// The demangled name of the function whose code holds `address` in
/// `program`, as nm lists it, without the " [clone .cold]" of a function's
/// part that the compiler moved aside; empty when no function holds it.
/// Throws when nm fails or lists no function. Sets `*start`, if given, to
/// the function's first address.
std::string functionAt(const Binutils& tools, const std::string& program, unsigned long long address,
                       unsigned long long* start = nullptr);

/// "file:line" of the call that returns to `address`, as addr2line gives
/// it; empty where `program` has no line information for it.
std::string callLineAt(const Binutils& tools, const std::string& program, unsigned long long address);

/// The text of line `line` of `file`, without the blanks around it, and the
/// two code lines before it, the nearer first (comments and blank lines
/// skipped); empty past the file's end.
struct SourceLines {
  std::string line;
  std::string before[2];
};
SourceLines sourceLines(const std::string& file, int line);

/// Where a report's address must lie in the tool's code: in `function` (a
/// demangled name, or its beginning where the spelling of a parameter type
/// differs between processors), and, where the build has line information,
/// right after the call on line `line` of `file` (the blanks around it
/// left out), below the code lines `before`, the nearer first (an empty one
/// is not looked at).
struct Place {
  const char* function;
  const char* file;
  const char* line;
  const char* before[2];
};

/// The place of the check after `step` in the rewrite loop.
const Place& checkPlace(model::Step step);

/// The place where memory runs out for a Line that grows.
extern const Place lineGrowth;

/// Empty when the report's `digits`, printed by `program`, name `place`;
/// otherwise what they name instead.
std::string misplaced(const Binutils& tools, const std::string& program, const std::string& digits,
                      const Place& place);

/// The path of the running program's file.
std::string thisProgram();

}  // namespace symbols
