#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
"""Holds packaging/binfmt.py's reading of a registered binfmt_misc entry to
a table of entries as the kernel shows them: the one .ci/emulation
registers and the distribution's own (another interpreter name, a link to
the same static emulator) are taken; an entry that would not run the
arm64 programs in a container is refused.

Usage: binfmt_entries_test.py SOURCE_DIR
"""

import os
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(sys.argv[1]) / "packaging"))
import binfmt  # noqa: E402
import targets  # noqa: E402

# As the kernel shows them: the one .ci/emulation registers, and the
# distribution's, whose interpreter INTERPRETER stands for a link to
# /usr/bin/qemu-aarch64-static.
OURS = """enabled
interpreter /usr/bin/qemu-aarch64-static
flags: F
offset 0
magic 7f454c460201010000000000000000000200b700
mask ffffffffffffff000000000000000000feffffff
"""
DISTRIBUTION = """enabled
interpreter INTERPRETER
flags: POCF
offset 0
magic 7f454c460201010000000000000000000200b700
mask ffffffffffffff00fffffffffffffffffeffffff
"""

# (case, the entry's text, None when taken or a word of the refusal)
CASES = [
    ("the entry .ci/emulation registers", OURS, None),
    ("the distribution's entry, through a link", DISTRIBUTION, None),
    ("no flag F: the emulator is not in the container", OURS.replace("flags: F", "flags: P"), "without F"),
    ("disabled", OURS.replace("enabled", "disabled"), "not enabled"),
    ("the dynamic emulator", OURS.replace("qemu-aarch64-static", "qemu-aarch64"), "interpreter"),
    ("another machine (x86-64)", OURS.replace("0200b700", "02003e00"), "do not take"),
    ("executables only, not the static-pie programs", OURS.replace("feffffff", "ffffffff"), "do not take"),
    ("System V programs only, not GNU/Linux ones", OURS.replace("ffffffffffffff00", "ffffffffffffffff"),
     "do not take"),
    ("a big-endian magic", OURS.replace("02010100", "02020100"), "do not take"),
    ("at offset 1", OURS.replace("offset 0", "offset 1"), "offset"),
]


def main():
    arm64 = binfmt.entry_of(targets.target("arm64"))
    failures = 0
    with tempfile.TemporaryDirectory() as place:
        link = Path(place, "aarch64-binfmt-P")
        os.symlink("/usr/bin/qemu-aarch64-static", link)
        for case, text, refusal in CASES:
            Path(place, arm64.name).write_text(text.replace("INTERPRETER", str(link)))
            found = binfmt.problem(arm64, place)
            if refusal is None and found is not None:
                print(f"FAIL {case}: refused: {found}")
                failures += 1
            elif refusal is not None and (found is None or refusal not in found):
                print(f"FAIL {case}: {'taken' if found is None else found}, not refused for '{refusal}'")
                failures += 1
            else:
                print(f"ok   {case}")
        Path(place, arm64.name).unlink()
        if "no binfmt_misc entry" not in (binfmt.problem(arm64, place) or ""):
            print("FAIL no entry at all: not refused")
            failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
