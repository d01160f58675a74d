#!/usr/bin/env python3
"""The coverage gate (coverage_gate.py) on a small tree of its own and reports
made up for it: it passes the report whose unreached lines are just those
listed, and fails, with the failure it names, each report of a wrong build.

Usage: coverage_gate_test.py GATE
"""

import copy
import json
import subprocess
import sys
import tempfile
from pathlib import Path

TREE = {
    "platform/posix.cpp": """int opened(int fd) {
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
""",
    "rewrite/main.cpp": "int main() { return 0; }\n",
    "rewrite/rewrite.h": "int run();\n",
    "doc/coverage.md": """## Lines no test reaches on Linux

- `platform/posix.cpp` ``return 0;`` in `unknown`: the one line of unknown.
- `platform/posix.cpp` ``++n;`` in `twice` ×2: both lines of twice.
""",
}


def code(counts):
    return [{"line_number": number, "count": count, "branches": [], "gcovr/noncode": False}
            for number, count in counts.items()]


# What a run that reached all but the listed lines reports, the functions as
# gcovr names them.
REPORT = {"files": [
    {"file": "platform/posix.cpp",
     "functions": [{"lineno": 1, "name": "platform::opened(int)"},
                   {"lineno": 5, "name": "platform::(anonymous namespace)::unknown()"},
                   {"lineno": 8, "name": "void platform::twice<int>(int&)"}],
     "lines": code({1: 1, 2: 1, 3: 1, 6: 0, 9: 0, 10: 0})},
    {"file": "rewrite/main.cpp", "functions": [{"lineno": 1, "name": "main"}], "lines": code({1: 1})},
]}


def with_count(file, number, count):
    def change(report):
        line = next(line for entry in report["files"] if entry["file"] == file
                    for line in entry["lines"] if line["line_number"] == number)
        line["count"] = count
    return change


def without(file):
    def change(report):
        report["files"] = [entry for entry in report["files"] if entry["file"] != file]
    return change


def adding(file):
    def change(report):
        report["files"].append({"file": file, "functions": [], "lines": code({1: 1})})
    return change


# (case, change to the report, the gate's failures: none when it passes)
CASES = [
    ("only the listed lines unreached", lambda report: None, []),
    # Another line of a listed text, in another function.
    ("opened's return 0; unreached as well", with_count("platform/posix.cpp", 3, 0),
     ["platform/posix.cpp in opened: not reached by any test, nor listed (1 line(s)): return 0;"]),
    ("one of twice's two lines reached", with_count("platform/posix.cpp", 10, 1),
     ["platform/posix.cpp in twice: 2 line(s) listed, 1 unreached now (reached, moved or no longer in the file?): ++n;"]),
    ("unknown's listed line reached", with_count("platform/posix.cpp", 6, 1),
     ["platform/posix.cpp in unknown: 1 line(s) listed, 0 unreached now (reached, moved or no longer in the file?): "
      "return 0;"]),
    ("rewrite/main.cpp missing", without("rewrite/main.cpp"),
     ["rewrite/main.cpp: a file of the tool missing from the report"]),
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
        for case, change, failures in CASES:
            report = copy.deepcopy(REPORT)
            change(report)
            path = Path(work, "report.json")
            path.write_text(json.dumps(report), encoding="utf-8")
            run = subprocess.run([sys.executable, gate, str(path), str(tree), "linux"],
                                 capture_output=True, text=True, check=False)
            expected = (1, "".join(f"{failure}\n" for failure in failures) +
                        f"coverage gate: {len(failures)} failure(s) against doc/coverage.md\n") if failures else (0, "")
            if (run.returncode, run.stderr) != expected:
                wrong.append(f"{case}: exit {run.returncode}, stderr:\n{run.stderr}expected exit {expected[0]}, "
                             f"stderr:\n{expected[1]}")
    if wrong:
        sys.exit("\n".join(wrong))
    print(f"coverage gate: {len(CASES)} cases as expected")


if __name__ == "__main__":
    main()
