#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
"""The coverage table of the tool's files, and the gate on it.

Reads gcovr's JSON report of a coverage run and gcov's own JSON reports of
the same counts, prints per file of rewrite/, linefile/, failure/ and
platform/ the lines and branches that the tests reached, and fails, against
the sections of doc/coverage.md for the system of the run, on:
- a line left unreached that is not listed, with its reason;
- a branch left untaken that is not listed;
- a line reached that holds a statement no test ran (gcov's "unexecuted
  block": an `if (c) return;` whose return never runs), not listed;
- a file of the tool that the run builds but a report lacks;
- an exclusion marker of gcovr or lcov in a file of the tool.
The lines that hold code, and their counts, are gcov's: every line that gcov
counts is held, a line of a lone brace or `else` and a line with a marker
among them, which gcovr's report calls no code when no test reached them.
The branches are those of gcovr's report.
A listed line is named by its file, the function it lies in and its text,
trimmed, not by its number, so that moving code keeps the list true; an
entry stands for exactly one such line (or branch), or for the number it
gives, and fails when the run leaves another number of them (none: reached
now, or no such line in the file now), so that the list stays exact.

Usage: coverage_gate.py REPORT.json GCOV.jsonl SOURCE_DIR linux|windows
(GCOV.jsonl: gcov --json-format --stdout of each notes file, one after
another.)
"""

import json
import re
import sys
from collections import Counter
from pathlib import Path

FOLDERS = ("rewrite/", "linefile/", "failure/", "platform/")
# The files whose lines the gate holds for each system: under Wine only the
# unit-test program runs, which runs no whole process of the tool.
GATED = {"linux": FOLDERS, "windows": ("platform/win32.cpp",)}
# The sections of the handbook, by kind, for each system.
KINDS = ("lines", "statements", "branches")
SECTIONS = {
    "linux": {"lines": "## Lines no test reaches on Linux",
              "statements": "## Lines with a statement no test runs on Linux",
              "branches": "## Branches no test takes on Linux"},
    "windows": {"lines": "## Lines no test reaches under Wine",
                "statements": "## Lines with a statement no test runs under Wine",
                "branches": "## Branches no test takes under Wine"},
}
# How each kind is counted, for the failures.
UNITS = {"lines": ("line(s)", "not reached by any test"),
         "statements": ("line(s) with a statement never run", "holds a statement no test runs"),
         "branches": ("branch(es)", "a branch no test takes")}
# The files of the tool that a run of each system builds no code of: the other
# system's, the scans of the instruction set that the coverage builds (x86-64)
# are not, and the headers of declarations alone. Every other file of the
# tool must be in the report.
NOT_BUILT = {"linux": {"platform/win32.cpp"}, "windows": {"platform/linux.cpp"}}
NO_CODE = {"linefile/scan_arm.h", "failure/report.h", "platform/platform.h", "rewrite/markers.h", "rewrite/rewrite.h"}
# "- `file` ``text`` in `function` ×count: reason", the function (missing for
# a line outside every function) and the count (1 when missing) optional.
ENTRY = re.compile(r"^- `(?P<file>[^`]+)` ``(?P<text>.+?)``(?: in `(?P<function>[^`]+)`)?(?: ×(?P<count>[1-9][0-9]*))?: \S")
# The exclusion markers that gcovr honours unless told not to, with its own
# default prefix; the gate holds the lines they mark like any other.
MARKER = re.compile(r"[GL]COVR?_EXCL_")


def listed(handbook, system):
    """By kind, the number of lines (or branches) listed in the system's
    sections of the handbook, by (file, function or "", text). Each section
    must be there; it may list nothing."""
    entries = {kind: {} for kind in KINDS}
    headings = {heading: kind for kind, heading in SECTIONS[system].items()}
    inside, seen = None, set()
    for line in handbook.read_text(encoding="utf-8").splitlines():
        if line.startswith("## "):
            inside = headings.get(line.strip())
            if inside:
                seen.add(inside)
        elif inside and line.startswith("- "):
            match = ENTRY.match(line)
            if not match:
                sys.exit(f"{handbook}: an entry not of the form - `file` ``text`` in `function` ×count: reason: {line}")
            key = (match["file"], match["function"] or "", match["text"].strip())
            if key in entries[inside]:
                sys.exit(f"{handbook}: listed twice (give the count instead): {line}")
            entries[inside][key] = int(match["count"] or 1)
    for kind in KINDS:
        if kind not in seen:
            sys.exit(f"{handbook}: no section '{SECTIONS[system][kind]}'")
    return entries


def gcov_lines(gcov_reports, source):
    """Each line of code of each file (relative to `source`), as gcov counts
    it, with its count summed over every object that holds it (a header's
    line is in each object that uses it), and the lines that hold a
    statement no test ran: every instance of the line that ran has a block
    that did not."""
    counts, instances = {}, {}
    decoder = json.JSONDecoder()
    text = gcov_reports.read_text(encoding="utf-8")
    at = 0
    while True:
        while at < len(text) and text[at].isspace():
            at += 1
        if at == len(text):
            break
        report, at = decoder.raw_decode(text, at)
        base = Path(report.get("current_working_directory", "."))
        for entry in report["files"]:
            path = (base / entry["file"]).resolve()
            try:
                name = str(path.relative_to(source.resolve()))
            except ValueError:
                continue
            file_counts = counts.setdefault(name, {})
            for line in entry["lines"]:
                file_counts[line["line_number"]] = file_counts.get(line["line_number"], 0) + line["count"]
                if line["count"] > 0:
                    instances.setdefault((name, line["line_number"]), []).append(line["unexecuted_block"])
    return counts, {key for key, blocks in instances.items() if all(blocks)}


def bare_name(function):
    """The name of a function as gcovr spells it, without its namespaces,
    class, template arguments, parameters and return type; a lambda's is
    that of the function it is written in."""
    name = function.split("::{lambda(")[0].replace("(anonymous namespace)::", "")
    while True:
        shorter = re.sub(r"<[^<>]*>", "", name)
        if shorter == name:
            break
        name = shorter
    match = re.search(r"(~?[A-Za-z_]\w*|operator\W+?)\(", name)
    return match[1] if match else name


def enclosing(functions, line_number):
    """The bare name of the function that a line lies in: the last to begin
    at or before it; "" before every function."""
    before = [f for f in functions if f["lineno"] <= line_number]
    if not before:
        return ""
    last = max(before, key=lambda f: f["lineno"])
    # Later gcovr versions keep the mangled name apart.
    return bare_name(last.get("demangled_name", last["name"]))


def tool_files(source):
    return {str(path.relative_to(source)) for folder in FOLDERS
            for pattern in ("*.cpp", "*.h") for path in (source / folder).glob(pattern)}


def file_failures(source, in_report, in_gcov, system):
    """The files of the tool that the run builds code of but gcovr's report
    or gcov's reports lack, and those said to have no code here that either
    holds."""
    unbuilt = NOT_BUILT[system] | NO_CODE
    tool = tool_files(source)
    return ([f"{name}: a file of the tool missing from the report" for name in sorted(tool - unbuilt - in_report)] +
            [f"{name}: a file of the tool missing from gcov's reports" for name in sorted(tool - unbuilt - in_gcov)] +
            [f"{name}: in the report, but named in coverage_gate.py as building no code here"
             for name in sorted(unbuilt & (in_report | in_gcov))])


def marker_failures(source):
    """Each line of a file of the tool that holds an exclusion marker."""
    return [f"{name}:{number}: an exclusion marker, which the gate does not honour: {text.strip()}"
            for name in sorted(tool_files(source))
            for number, text in enumerate((source / name).read_text(encoding="utf-8").splitlines(), 1)
            if MARKER.search(text)]


def percent(part, whole):
    return f"{100.0 * part / whole:5.1f} %" if whole else "    - "


def main():
    report_path, gcov_path, source, system = Path(sys.argv[1]), Path(sys.argv[2]), Path(sys.argv[3]), sys.argv[4]
    report = json.loads(report_path.read_text(encoding="utf-8"))
    gcovr_files = {f["file"]: f for f in report["files"] if f["file"].startswith(FOLDERS)}
    if not gcovr_files:
        sys.exit(f"{report_path}: no file of the tool in the report")
    counts, partly = gcov_lines(gcov_path, source)
    counts = {name: lines for name, lines in counts.items() if name.startswith(FOLDERS) and lines}

    rows, found = [], {kind: Counter() for kind in KINDS}
    totals = [0, 0, 0, 0]
    for name in sorted(gcovr_files.keys() | counts.keys()):
        entry = gcovr_files.get(name, {"functions": [], "lines": []})
        lines = counts.get(name, {})
        source_lines = (source / name).read_text(encoding="utf-8").splitlines()
        reached = sum(1 for count in lines.values() if count > 0)
        # Every branch gcovr counts, on a line it calls code or not.
        branches = {}
        for line in entry["lines"]:
            branches.setdefault(line["line_number"], []).extend(branch["count"] for branch in line["branches"])
        every = [count for taken in branches.values() for count in taken]
        taken = sum(1 for count in every if count > 0)
        rows.append((name, reached, len(lines), taken, len(every)))
        for column, value in zip(range(4), (reached, len(lines), taken, len(every))):
            totals[column] += value
        if name.startswith(GATED[system]):
            for number in sorted(lines.keys() | branches.keys()):
                key = (name, enclosing(entry.get("functions", []), number), source_lines[number - 1].strip())
                if lines.get(number) == 0:
                    found["lines"][key] += 1
                elif (name, number) in partly:
                    found["statements"][key] += 1
                untaken = sum(1 for count in branches.get(number, []) if count == 0)
                if untaken:
                    found["branches"][key] += untaken

    width = max(len(row[0]) for row in rows)
    print(f"{'File':<{width}}  {'Lines reached':>22}  {'Branches reached':>22}")
    for name, reached, lines, taken, branches in rows + [("Total", *totals)]:
        print(f"{name:<{width}}  {reached:>6} / {lines:<6} {percent(reached, lines)}"
              f"  {taken:>6} / {branches:<6} {percent(taken, branches)}")

    entries = listed(source / "doc" / "coverage.md", system)
    failures = file_failures(source, set(gcovr_files), set(counts), system) + marker_failures(source)
    for kind in KINDS:
        unit, what = UNITS[kind]
        for name, function, text in sorted(found[kind].keys() | entries[kind].keys()):
            where = f"{name} in {function or '(no function)'}"
            count, expected = found[kind][(name, function, text)], entries[kind].get((name, function, text), 0)
            if not name.startswith(GATED[system]):
                failures.append(f"{where}: listed, but not a file whose lines are held here: {text}")
            elif expected == 0:
                failures.append(f"{where}: {what}, nor listed ({count} {unit}): {text}")
            elif count != expected:
                failures.append(f"{where}: {expected} {unit} listed, {count} now"
                                f" (reached, moved or no longer in the file?): {text}")
    if failures:
        print("\n".join(failures), file=sys.stderr)
        sys.exit(f"coverage gate: {len(failures)} failure(s) against doc/coverage.md")
    print(f"coverage gate: every file of the tool in the report; every line reached, every statement run and every "
          f"branch taken but the {sum(entries['lines'].values())} lines, {sum(entries['statements'].values())} "
          f"partly run lines and {sum(entries['branches'].values())} branches listed in doc/coverage.md")


if __name__ == "__main__":
    main()
