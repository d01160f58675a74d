// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// The rewrite loop.

#include "rewrite/rewrite.h"

#include "failure/failure.h"
#include "linefile/line_reader.h"
#include "linefile/line_writer.h"
#include "rewrite/markers.h"

namespace rewrite {

using failure::ioCheck;

namespace {

// An empty marker, different for each `place`. Two branches that make the
// same calls are otherwise merged by the compiler into one, and their checks
// would share one place in a failure report.
template <int place>
inline void keepApart() {
#if defined(__GNUC__)
  asm volatile("" : : "i"(place));
#endif
}

}  // namespace

// Each ioCheck() call below is a place of its own in a failure report.
void rewriteListings() {
  linefile::LineReader input(inputName);
  linefile::LineWriter output(outputName);
  MarkerIndex markerIndex;
  input.setObserver(&markerIndex);

  input.open();
  ioCheck();
  // Created only once the input is open: a missing or unreadable input leaves
  // an existing output untouched.
  output.create();
  ioCheck();

  // The drop rule looks at the previous Line only for the channel marker, so
  // that answer is all that is kept of it. A dropped Line is a previous Line
  // like any other.
  bool previousHasChannel = false;
  bool currentHasChannel = false;
  bool end;
  do {
    previousHasChannel = currentHasChannel;
    linefile::Line line = input.readLine();
    ioCheck();
    Markers markers = markerIndex.find(line);
    currentHasChannel = markers.channel;
    if (!markers.displayName) {
      output.writeLine(line);
      ioCheck();
      keepApart<1>();
    } else if (!previousHasChannel) {
      output.writeLine(line);
      ioCheck();
      keepApart<2>();
    }
    end = input.atEnd();
    ioCheck();
  } while (!end);

  input.close();
  ioCheck();
  output.close();
  ioCheck();
}

}  // namespace rewrite
