#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
"""Holds packaging/compare-trees, the comparison of the two releases of
packaging/check-reproducible, to its behaviour on small folders of its own:
it passes the same two trees silently; it fails two trees that differ in one
byte of one file, naming the file and showing diffoscope's report of it
(the hex dump of the line with that byte, as it is in each); it fails a
file that is in one tree only; and without diffoscope it still fails,
saying that diffoscope is missing. Skips, saying so, where diffoscope is not
installed, after the checks that need none.

Usage: compare_trees_test.py COMPARE_TREES
"""

import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

BLOB = bytes(range(16)) + b"\x00" * 16
CHANGED = BLOB[:10] + b"\xff" + BLOB[11:]
# diffoscope's report of BLOB against CHANGED: the first line of the hex
# dump, as it is in each (xxd's format).
REPORT = ["-00000000: 0001 0203 0405 0607 0809 0a0b 0c0d 0e0f  ................",
          "+00000000: 0001 0203 0405 0607 0809 ff0b 0c0d 0e0f  ................"]


def make_tree(root, blob, extra=None):
    """A small release: a folder, a text file, the blob in the folder."""
    (root / "sub").mkdir(parents=True)
    (root / "README").write_text("the same\n")
    (root / "sub" / "blob.bin").write_bytes(blob)
    if extra:
        (root / extra).write_text("more\n")


def compare(script, first, second, path=None):
    environment = dict(os.environ)
    if path is not None:
        environment["PATH"] = path
    run = subprocess.run([sys.executable, script, first, second], env=environment,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return run.returncode, run.stdout


def main():
    script = sys.argv[1]
    have_diffoscope = shutil.which("diffoscope") is not None
    failed = []
    with tempfile.TemporaryDirectory() as scratch:
        scratch = Path(scratch)
        a, same, changed, more = (scratch / name for name in ("a", "same", "changed", "more"))
        make_tree(a, BLOB)
        make_tree(same, BLOB)
        make_tree(changed, CHANGED)
        make_tree(more, BLOB, extra="NOTES")
        empty = scratch / "no-diffoscope"
        empty.mkdir()

        status, said = compare(script, a, same)
        if status != 0 or said:
            failed.append(f"the same trees: status {status}, said {said!r}")

        status, said = compare(script, a, more)
        if status != 1 or "NOTES" not in said:
            failed.append(f"a file in one tree only: status {status}, not 1, or NOTES not named:\n{said}")

        # Without diffoscope on the PATH.
        status, said = compare(script, a, changed, path=str(empty))
        if status != 1 or "sub/blob.bin" not in said or "diffoscope" not in said:
            failed.append(f"one byte changed, no diffoscope: status {status}, not 1, or the file or "
                          f"diffoscope's absence not said:\n{said}")

        if have_diffoscope:
            status, said = compare(script, a, changed)
            lines = said.splitlines()
            named = any(line.startswith("--- ") and line.endswith("a/sub/blob.bin") for line in lines) and \
                any(line.startswith("+++ ") and line.endswith("changed/sub/blob.bin") for line in lines)
            if status != 1 or not named or any(line not in lines for line in REPORT):
                failed.append(f"one byte changed: status {status}, not 1, or no diffoscope report of "
                              f"sub/blob.bin with {REPORT}:\n{said}")
    for failure in failed:
        print(failure)
    if failed:
        return 1
    if not have_diffoscope:
        print("skipped: diffoscope is not installed (apt-get install diffoscope-minimal), so its report is "
              "not checked; the rest passed")
        return 77
    print("compare-trees: passes the same trees, fails and reports each difference")
    return 0


if __name__ == "__main__":
    sys.exit(main())
