#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
"""The coverage gate (coverage_gate.py) on a small tree of its own and reports
made up for it: it passes the reports whose unreached lines, untaken
branches and partly run lines are just those listed, and fails, with the
failure it names, each report of a wrong build, and each exclusion marker
in the tool's files.

Usage: coverage_gate_test.py GATE
"""

import copy
import json
import subprocess
import sys
import tempfile
from pathlib import Path

HANDBOOK = """## Lines no test reaches on Linux

- `platform/linux.cpp` ``return 0;`` in `unknown`: the one line of unknown.
- `platform/linux.cpp` ``++n;`` in `twice` ×2: both lines of twice.

## Lines with a statement no test runs on Linux

- `platform/linux.cpp` ``if (fd < 0) return 1;`` in `opened`: never a negative descriptor.

## Branches no test takes on Linux

- `platform/linux.cpp` ``if (fd < 0) return 1;`` in `opened`: never a negative descriptor.
"""

TREE = {
    "platform/linux.cpp": """int opened(int fd) {
  if (fd < 0) return 1;
  return 0;
}
int unknown() {
  return 0;
}
void twice(int& n) {
  ++n;
  ++n;
}
int sign(int n) {
  if (n < 0) return -1;
  else
    return 1;
}
""",
    "rewrite/main.cpp": "int main() { return 0; }\n",
    "rewrite/rewrite.h": "int run();\n",
    "doc/coverage.md": HANDBOOK,
}


def code(counts, branches=None):
    branches = branches or {}
    return [{"line_number": number, "count": count, "gcovr/noncode": False,
             "branches": [{"count": taken} for taken in branches.get(number, [])]}
            for number, count in counts.items()]


# The lines of code of linux.cpp, as a run that reached all but the listed
# lines counts them.
LINUX_COUNTS = {1: 1, 2: 1, 3: 1, 6: 0, 9: 0, 10: 0, 12: 1, 13: 1, 15: 1}

# gcovr's report of that run, the functions as gcovr names them: the branch
# of line 2 that returns is never taken.
REPORT = {"files": [
    {"file": "platform/linux.cpp",
     "functions": [{"lineno": 1, "name": "platform::opened(int)"},
                   {"lineno": 5, "name": "platform::(anonymous namespace)::unknown()"},
                   {"lineno": 8, "name": "void platform::twice<int>(int&)"},
                   {"lineno": 12, "name": "platform::sign(int)"}],
     "lines": code(LINUX_COUNTS, {2: [0, 1], 13: [1, 1]})},
    {"file": "rewrite/main.cpp", "functions": [{"lineno": 1, "name": "main"}], "lines": code({1: 1})},
]}


def gcov_lines(counts, unexecuted):
    return [{"line_number": number, "count": count, "unexecuted_block": number in unexecuted, "branches": []}
            for number, count in counts.items()]


# gcov's report of the same run, made in the build folder: the file named as
# the compiler was given it; line 2 holds a statement, its return, that never
# ran.
def gcov_report(tree):
    return [{"current_working_directory": str(tree / "build"),
             "files": [{"file": str(tree / "platform/linux.cpp"),
                        "lines": gcov_lines(LINUX_COUNTS, {2})},
                       {"file": "../rewrite/main.cpp", "lines": gcov_lines({1: 1}, set())}]}]


def line_of(report, file, number):
    return next(line for entry in report["files"] if entry["file"] == file
                for line in entry["lines"] if line["line_number"] == number)


def gcov_line_of(gcov, number):
    return next(line for line in gcov[0]["files"][0]["lines"] if line["line_number"] == number)


def with_count(number, count):
    """linux.cpp's line `number` run `count` times, in both reports."""
    def change(report, gcov, files):
        line_of(report, "platform/linux.cpp", number)["count"] = count
        gcov_line_of(gcov, number)["count"] = count
    return change


def with_text(file, number, text):
    def change(report, gcov, files):
        lines = files[file].splitlines()
        lines[number - 1] = text
        files[file] = "".join(f"{line}\n" for line in lines)
    return change


def no_code_to_gcovr(number, count=0, unexecuted=False, text=None):
    """linux.cpp's line `number`, with `text` in place of its own, holds code
    that ran `count` times, `unexecuted` with a statement that did not;
    gcovr calls it no code and takes no branch from it, as it does an
    unreached line of a lone brace or `else` and a line with an exclusion
    marker."""
    def change(report, gcov, files):
        if text is not None:
            with_text("platform/linux.cpp", number, text)(report, gcov, files)
        linux = next(entry for entry in report["files"] if entry["file"] == "platform/linux.cpp")
        linux["lines"] = [line for line in linux["lines"] if line["line_number"] != number]
        linux["lines"].append({"line_number": number, "count": 0, "gcovr/noncode": True, "branches": []})
        lines = gcov[0]["files"][0]["lines"]
        lines[:] = [line for line in lines if line["line_number"] != number]
        lines.extend(gcov_lines({number: count}, {number} if unexecuted else set()))
    return change


def with_branches(file, number, counts):
    def change(report, gcov, files):
        line_of(report, file, number)["branches"] = [{"count": count} for count in counts]
    return change


def run_whole(number, instances=1):
    """gcov's line `number` of linux.cpp ran whole, in one more object than
    the first when `instances` is 2."""
    def change(report, gcov, files):
        linux, line = gcov[0]["files"][0], gcov_line_of(gcov, number)
        if instances == 2:
            gcov.append({"current_working_directory": gcov[0]["current_working_directory"],
                         "files": [{"file": linux["file"], "lines": [dict(line, unexecuted_block=False)]}]})
        else:
            line["unexecuted_block"] = False
    return change


def partly(number):
    def change(report, gcov, files):
        gcov_line_of(gcov, number)["unexecuted_block"] = True
    return change


def without(file):
    def change(report, gcov, files):
        report["files"] = [entry for entry in report["files"] if entry["file"] != file]
    return change


def without_in_gcov(file):
    def change(report, gcov, files):
        gcov[0]["files"] = [entry for entry in gcov[0]["files"] if not entry["file"].endswith(file)]
    return change


def adding(file):
    def change(report, gcov, files):
        report["files"].append({"file": file, "functions": [], "lines": code({1: 1})})
    return change


def both(*changes):
    def change(report, gcov, files):
        for each in changes:
            each(report, gcov, files)
    return change


# (case, change to the reports, the gate's failures: none when it passes)
CASES = [
    ("only the listed lines unreached", lambda report, gcov, files: None, []),
    # Another line of a listed text, in another function.
    ("opened's return 0; unreached as well", with_count(3, 0),
     ["platform/linux.cpp in opened: not reached by any test, nor listed (1 line(s)): return 0;"]),
    ("one of twice's two lines reached", with_count(10, 1),
     ["platform/linux.cpp in twice: 2 line(s) listed, 1 now (reached, moved or no longer in the file?): ++n;"]),
    ("unknown's listed line reached", with_count(6, 1),
     ["platform/linux.cpp in unknown: 1 line(s) listed, 0 now (reached, moved or no longer in the file?): "
      "return 0;"]),
    # A statement that never runs on a line that is reached: the line counts
    # as reached, but gcov and the branch tell.
    ("opened's return 0; partly run", partly(3),
     ["platform/linux.cpp in opened: holds a statement no test runs, nor listed "
      "(1 line(s) with a statement never run): return 0;"]),
    ("opened's listed return run", both(run_whole(2), with_branches("platform/linux.cpp", 2, [1, 1])),
     ["platform/linux.cpp in opened: 1 line(s) with a statement never run listed, 0 now "
      "(reached, moved or no longer in the file?): if (fd < 0) return 1;",
      "platform/linux.cpp in opened: 1 branch(es) listed, 0 now "
      "(reached, moved or no longer in the file?): if (fd < 0) return 1;"]),
    # A header's line runs in each object that uses it: it ran whole once one did.
    ("the line run whole in a second object", run_whole(2, instances=2),
     ["platform/linux.cpp in opened: 1 line(s) with a statement never run listed, 0 now "
      "(reached, moved or no longer in the file?): if (fd < 0) return 1;"]),
    ("a branch of opened's first line untaken", with_branches("platform/linux.cpp", 1, [1, 0]),
     ["platform/linux.cpp in opened: a branch no test takes, nor listed (1 branch(es)): int opened(int fd) {"]),
    ("both branches of the listed line untaken", with_branches("platform/linux.cpp", 2, [0, 0]),
     ["platform/linux.cpp in opened: 1 branch(es) listed, 2 now "
      "(reached, moved or no longer in the file?): if (fd < 0) return 1;"]),
    ("rewrite/main.cpp missing", without("rewrite/main.cpp"),
     ["rewrite/main.cpp: a file of the tool missing from the report"]),
    ("rewrite/main.cpp missing from gcov's reports", without_in_gcov("rewrite/main.cpp"),
     ["rewrite/main.cpp: a file of the tool missing from gcov's reports"]),
    # Lines that gcov counts as code, and gcovr calls none: the gate holds
    # them as gcov counts them.
    ("twice's closing brace unreached", no_code_to_gcovr(11),
     ["platform/linux.cpp in twice: not reached by any test, nor listed (1 line(s)): }"]),
    ("sign's else unreached", no_code_to_gcovr(14),
     ["platform/linux.cpp in sign: not reached by any test, nor listed (1 line(s)): else"]),
    # An exclusion marker in a file of the tool fails, wherever it is, and
    # hides nothing from the gate whether gcovr honours it or not.
    ("opened's return 0; unreached, with a marker", no_code_to_gcovr(3, text="  return 0;  // LCOV_EXCL_LINE"),
     ["platform/linux.cpp:3: an exclusion marker, which the gate does not honour: return 0;  // LCOV_EXCL_LINE",
      "platform/linux.cpp in opened: not reached by any test, nor listed (1 line(s)): "
      "return 0;  // LCOV_EXCL_LINE"]),
    ("sign's return -1 never run, with a marker",
     no_code_to_gcovr(13, count=1, unexecuted=True, text="  if (n < 0) return -1;  // GCOVR_EXCL_LINE"),
     ["platform/linux.cpp:13: an exclusion marker, which the gate does not honour: "
      "if (n < 0) return -1;  // GCOVR_EXCL_LINE",
      "platform/linux.cpp in sign: holds a statement no test runs, nor listed "
      "(1 line(s) with a statement never run): if (n < 0) return -1;  // GCOVR_EXCL_LINE"]),
    ("a marker in a header of declarations alone", with_text("rewrite/rewrite.h", 1, "int run();  // GCOV_EXCL_START"),
     ["rewrite/rewrite.h:1: an exclusion marker, which the gate does not honour: int run();  // GCOV_EXCL_START"]),
    ("a header of declarations alone in the report", adding("rewrite/rewrite.h"),
     ["rewrite/rewrite.h: in the report, but named in coverage_gate.py as building no code here"]),
]


def main():
    gate, wrong = sys.argv[1], []
    with tempfile.TemporaryDirectory() as work:
        tree = Path(work, "tree")
        for name, text in TREE.items():
            (tree / name).parent.mkdir(parents=True, exist_ok=True)
            (tree / name).write_text(text, encoding="utf-8")
        (tree / "build").mkdir()

        def gate_on(report, gcov, handbook=HANDBOOK, files=None):
            for name, text in {**TREE, **(files or {}), "doc/coverage.md": handbook}.items():
                (tree / name).write_text(text, encoding="utf-8")
            path, blocks = Path(work, "report.json"), Path(work, "blocks.jsonl")
            path.write_text(json.dumps(report), encoding="utf-8")
            blocks.write_text("".join(json.dumps(each) + "\n" for each in gcov), encoding="utf-8")
            return subprocess.run([sys.executable, gate, str(path), str(blocks), str(tree), "linux"],
                                  capture_output=True, text=True, check=False)

        for case, change, failures in CASES:
            report, gcov, files = copy.deepcopy(REPORT), gcov_report(tree), dict(TREE)
            change(report, gcov, files)
            run = gate_on(report, gcov, files=files)
            expected = (1, "".join(f"{failure}\n" for failure in failures) +
                        f"coverage gate: {len(failures)} failure(s) against doc/coverage.md\n") if failures else (0, "")
            if (run.returncode, run.stderr) != expected:
                wrong.append(f"{case}: exit {run.returncode}, stderr:\n{run.stderr}expected exit {expected[0]}, "
                             f"stderr:\n{expected[1]}")
        # A handbook without one of the sections: its list cannot be held.
        handbook = HANDBOOK.replace("## Branches no test takes on Linux", "## Branches")
        run = gate_on(copy.deepcopy(REPORT), gcov_report(tree), handbook)
        if run.returncode == 0 or "no section '## Branches no test takes on Linux'" not in run.stderr:
            wrong.append(f"a handbook without its branch section: exit {run.returncode}, stderr:\n{run.stderr}")
    if wrong:
        sys.exit("\n".join(wrong))
    print(f"coverage gate: {len(CASES) + 1} cases as expected")


if __name__ == "__main__":
    main()
