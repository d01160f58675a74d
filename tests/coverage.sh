#!/bin/sh
# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
# The coverage build's report: runs the tests (on Linux every test, for the
# Windows build the tests of its program under Wine), prints the lines and
# branches of the tool's files that they reached, and fails when a line that
# no test reached, a branch none took or a statement none ran is not listed
# in doc/coverage.md, a file of the tool is missing from the report, or a
# file of the tool holds an exclusion marker (tests/coverage_gate.py).
#
# Usage: coverage.sh linux BUILD SOURCE GCOV
#        coverage.sh windows BUILD SOURCE GCOV PROGRAM_EXE
set -eu
mode=$1 build=$(realpath "$2") source=$(realpath "$3") gcov=$4

# The counts of this run alone.
find "$build" -name '*.gcda' -delete
# Counts that cannot be written are told here, not in the outputs that the
# tests compare, and fail the report.
errors=$build/coverage-errors.log
: > "$errors"
chmod 666 "$errors"
export GCOV_ERROR_FILE="$errors"

case $mode in
linux)
  # Some runs are made as the unprivileged user "nobody": they write their
  # counts beside the others.
  find "$build" -name '*.gcno' -exec dirname {} + | sort -u | xargs chmod a+w
  umask 000
  # Runs at once merge their counts under a lock of the counts' file.
  ctest --test-dir "$build" --output-on-failure --no-tests=error -j2
  ;;
windows)
  # The tests of the Windows program under Wine, as a native build runs them
  # (tests/wine_test.cpp), with this build's program and its unit-test
  # program: a native build of those tests alone, beside this one. The
  # counts' absolute paths name the same files under Wine, whose drive Z: is
  # the root.
  program=$5
  tests=$build/wine-tests
  cmake -S "$source" -B "$tests" -DLISTINGS_REWRITE_TESTS=ON -DLISTINGS_REWRITE_WINDOWS_EXE="$program"
  cmake --build "$tests" --target wine_tests -j2
  ctest --test-dir "$tests" -L wine --output-on-failure --no-tests=error
  ;;
*)
  echo "coverage.sh: linux or windows, not $mode" >&2
  exit 2
  ;;
esac

if [ -s "$errors" ]; then
  cat "$errors" >&2
  echo "coverage: counts were lost (above)" >&2
  exit 1
fi
cd "$source"
# (Not into a Wine prefix, whose drive Z: leads to the root of every file.)
# No exclusion markers, and no gcovr.cfg of the tree: nothing in the sources
# takes a line or a branch out of the report.
gcovr --root "$source" --object-directory "$build" --gcov-executable "$gcov" "$build" --exclude-directories '.*/wineprefix' \
  --config /dev/null --no-markers \
  --filter 'rewrite/' --filter 'linefile/' --filter 'failure/' --filter 'platform/' \
  --exclude-throw-branches --exclude-unreachable-branches --json "$build/coverage.json"
# gcov's own report of each object, which gives the lines of code and their
# counts, and alone tells a line that ran from one all of whose statements
# ran. An object that never ran is counted from its notes alone, all zeros,
# as gcovr counts it. (Written in a folder of its own: gcov leaves files where
# it runs.)
blocks=$build/coverage-blocks.jsonl
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
find "$build" -name '*.gcda' ! -path '*/wineprefix*' | sort > "$scratch/counts"
[ -s "$scratch/counts" ] || { echo "coverage: no counts in $build" >&2; exit 1; }
find "$build" -name '*.gcno' ! -path '*/wineprefix*' | sort > "$scratch/notes"
: > "$blocks"
while IFS= read -r notes; do
  (cd "$scratch" && "$gcov" --json-format --stdout --object-directory "$(dirname "$notes")" "$notes") >> "$blocks"
done < "$scratch/notes"
python3 "$source/tests/coverage_gate.py" "$build/coverage.json" "$blocks" "$source" "$mode"
