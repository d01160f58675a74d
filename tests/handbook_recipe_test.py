#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
"""The handbook's recipe that turns a report's offset into a source line
(the block of doc/HACKING.md that starts `program=`) names the function and
the line of the check that failed. The program runs without its input in a
fresh folder; the recipe then runs as shown, with that program and the
offset of its report in its first line. The function and line it must name
come from the program's own disassembly and line table
(tests/report_places.py). The paragraph after the recipe, which says what
it prints, must name that function and that file and line: the first name
in backquotes that ends in "()", and the first that ends in ":LINE".

    handbook_recipe_test.py SOURCE_DIR PROGRAM
"""

import re
import subprocess
import sys
import tempfile
from pathlib import Path

REPORT = re.compile(r"Exception EInOutError in module [^ ]+ at ([0-9A-F]{8})\.\r\nFile not found\.\r\n")


def recipe(handbook):
    """The lines of the handbook's ```sh block whose first line sets program=,
    and the paragraph after the block."""
    blocks = re.findall(r"^```sh\n(.*?)^```\n\n(.*?)(?:\n\n|\Z)", handbook, re.M | re.S)
    found = [(block, after) for block, after in blocks if block.startswith("program=")]
    if len(found) != 1:
        sys.exit(f"doc/HACKING.md: {len(found)} sh blocks start with program=, not one")
    return found[0][0].splitlines(), found[0][1]


def stated(paragraph):
    """The first function and the first file:line that `paragraph` names in backquotes."""
    names = re.findall(r"`([^`]+)`", paragraph)
    functions = [name for name in names if name.endswith("()")]
    places = [name for name in names if re.search(r":[0-9]+$", name)]
    return (functions or [None])[0], (places or [None])[0]


def main():
    source, program = Path(sys.argv[1]), Path(sys.argv[2]).resolve()
    lines, after = recipe((source / "doc/HACKING.md").read_text(encoding="utf-8"))
    with tempfile.TemporaryDirectory() as folder:
        run = subprocess.run([str(program)], cwd=folder, capture_output=True)
    report = REPORT.match(run.stderr.decode("utf-8", "replace"))
    if run.returncode != 1 or not report:
        sys.exit(f"{program} without its input: status {run.returncode} and {run.stderr!r}, not its report")
    offset = report[1]
    if not re.fullmatch(r"program=\S+ offset=[0-9A-F]{8}", lines[0]):
        sys.exit(f"doc/HACKING.md: the recipe's first line is {lines[0]!r}, not program=... offset=...")
    script = "\n".join([f"program='{program}' offset={offset}", *lines[1:]]) + "\n"
    traced = subprocess.run(["sh", "-e", "-c", script], capture_output=True, text=True)
    places = subprocess.run([sys.executable, str(source / "tests/report_places.py"), "--source", str(source),
                             str(program), "check-open-input"], capture_output=True, text=True, check=True)
    place, digits, _, file_line, function = places.stdout.split("\n")[0].split(" ", 4)
    if digits != offset:
        sys.exit(f"{program} reports {offset}, where its check of the open returns to {digits}")
    got = traced.stdout.splitlines()
    if traced.returncode != 0 or len(got) != 2 or got[0] != function or not (
            got[1] == file_line or got[1].endswith("/" + file_line)):
        sys.exit(f"the recipe gave status {traced.returncode} and {traced.stdout!r} {traced.stderr!r}, "
                 f"where the check is at {file_line} in {function}")
    if stated(after) != (function, file_line):
        sys.exit(f"doc/HACKING.md: says that the recipe prints {stated(after)}, "
                 f"where it prints {(function, file_line)} on this build")
    print(f"the recipe traces {offset} to {got[1]} in {got[0]}, as doc/HACKING.md says")


if __name__ == "__main__":
    main()
