#!/usr/bin/env python3
"""The coverage table of the tool's files, and the gate on it.

Reads gcovr's JSON report of a coverage run, prints per file of rewrite/,
linefile/, failure/ and platform/ the lines and branches that the tests
reached, and fails when a line left unreached is not listed, with its reason,
in the section of doc/coverage.md for the system of the run. A listed line is
named by its file and its text, trimmed, so that moving code keeps the list
true; an entry whose text no longer stands in its file, or whose lines are all
reached now, fails too, so that the list stays exact.

Usage: coverage_gate.py REPORT.json SOURCE_DIR linux|windows
"""

import json
import re
import sys
from pathlib import Path

FOLDERS = ("rewrite/", "linefile/", "failure/", "platform/")
# The files whose lines the gate holds for each system: under Wine only the
# unit-test program runs, which runs no whole process of the tool.
GATED = {"linux": FOLDERS, "windows": ("platform/win32.cpp",)}
SECTIONS = {"linux": "## Lines no test reaches on Linux", "windows": "## Lines no test reaches under Wine"}
# "- `file` ``text``: reason"
ENTRY = re.compile(r"^- `(?P<file>[^`]+)` ``(?P<text>.+?)``: \S")


def listed(handbook, system):
    """The (file, text) pairs of the system's section of the handbook."""
    entries, inside = set(), False
    for line in handbook.read_text(encoding="utf-8").splitlines():
        if line.startswith("## "):
            inside = line.strip() == SECTIONS[system]
        elif inside and line.startswith("- "):
            match = ENTRY.match(line)
            if not match:
                sys.exit(f"{handbook}: an entry not of the form - `file` ``text``: reason: {line}")
            entries.add((match["file"], match["text"].strip()))
    if not entries:
        sys.exit(f"{handbook}: no section '{SECTIONS[system]}' with entries")
    return entries


def percent(part, whole):
    return f"{100.0 * part / whole:5.1f} %" if whole else "    - "


def main():
    report_path, source, system = Path(sys.argv[1]), Path(sys.argv[2]), sys.argv[3]
    report = json.loads(report_path.read_text(encoding="utf-8"))
    files = sorted((f for f in report["files"] if f["file"].startswith(FOLDERS)), key=lambda f: f["file"])
    if not files:
        sys.exit(f"{report_path}: no file of the tool in the report")

    rows, unreached, texts = [], set(), {}
    totals = [0, 0, 0, 0]
    for entry in files:
        name = entry["file"]
        source_lines = (source / name).read_text(encoding="utf-8").splitlines()
        texts[name] = {line.strip() for line in source_lines}
        lines = [line for line in entry["lines"] if not line.get("gcovr/noncode")]
        reached = sum(1 for line in lines if line["count"] > 0)
        branches = [branch for line in lines for branch in line["branches"]]
        taken = sum(1 for branch in branches if branch["count"] > 0)
        rows.append((name, reached, len(lines), taken, len(branches)))
        for counts, value in zip(range(4), (reached, len(lines), taken, len(branches))):
            totals[counts] += value
        if name.startswith(GATED[system]):
            for line in lines:
                if line["count"] == 0:
                    unreached.add((name, source_lines[line["line_number"] - 1].strip()))

    width = max(len(row[0]) for row in rows)
    print(f"{'File':<{width}}  {'Lines reached':>22}  {'Branches reached':>22}")
    for name, reached, lines, taken, branches in rows + [("Total", *totals)]:
        print(f"{name:<{width}}  {reached:>6} / {lines:<6} {percent(reached, lines)}"
              f"  {taken:>6} / {branches:<6} {percent(taken, branches)}")

    entries = listed(source / "doc" / "coverage.md", system)
    failures = []
    for name, text in sorted(unreached - entries):
        failures.append(f"{name}: not reached by any test, nor listed: {text}")
    for name, text in sorted(entries):
        if not name.startswith(GATED[system]):
            failures.append(f"{name}: listed, but not a file whose lines are held here: {text}")
        elif text not in texts.get(name, ()):
            failures.append(f"{name}: listed, but no such line in the file now: {text}")
        elif (name, text) not in unreached:
            failures.append(f"{name}: listed, but reached now (take it off the list): {text}")
    if failures:
        print("\n".join(failures), file=sys.stderr)
        sys.exit(f"coverage gate: {len(failures)} line(s) against doc/coverage.md")
    print(f"coverage gate: every line of the tool reached, but the {len(entries)} listed in doc/coverage.md")


if __name__ == "__main__":
    main()
