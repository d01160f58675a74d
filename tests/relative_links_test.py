#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
"""packaging/relative-links on a root of its own: each absolute link becomes
the relative one that leads to the same place inside the root (the
dynamic loader's link of ppc64el's libc6 among them, read through after),
from any depth, to a file, a folder or the root itself, dangling or not;
relative links and files stay as they are.

Usage: relative_links_test.py RELATIVE_LINKS
"""

import os
import subprocess
import sys
import tempfile
from pathlib import Path

# Each link under the root: its target before, and after.
LINKS = [
    ("lib64/ld64.so.2", "/lib/powerpc64le-linux-gnu/ld64.so.2", "../lib/powerpc64le-linux-gnu/ld64.so.2"),
    ("usr/lib/powerpc64le-linux-gnu/libstdc++.so.6", "/usr/lib/powerpc64le-linux-gnu/libstdc++.so.6.0.30",
     "libstdc++.so.6.0.30"),
    ("usr/share/doc/libgcc-s1", "/usr/share/doc/gcc-12-base", "gcc-12-base"),
    ("bin", "/usr/bin", "usr/bin"),
    ("etc/alternatives/root", "/", "../.."),
    ("top", "/usr", "usr"),
    ("usr/lib/dangling", "/missing/file", "../../missing/file"),
    ("usr/lib/back", "/usr/../lib/x", "../../lib/x"),
    ("usr/lib/relative", "../../lib64", "../../lib64"),
    ("usr/lib/absolute-and-relative", "/usr/lib/../../lib64//ld64.so.2", "../../lib64/ld64.so.2"),
]
FILES = {"lib/powerpc64le-linux-gnu/ld64.so.2": "the loader", "usr/lib/powerpc64le-linux-gnu/libstdc++.so.6.0.30":
         "the library", "usr/bin/ldd": "a program", "usr/share/doc/gcc-12-base/copyright": "notices"}


def main():
    script = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory() as scratch:
        root = Path(scratch) / "root"
        for name, text in FILES.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text, encoding="utf-8")
        for name, before, _ in LINKS:
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            os.symlink(before, root / name)
        subprocess.run([sys.executable, script, root], check=True)
        for name, before, after in LINKS:
            got = os.readlink(root / name)
            if got != after:
                failures += 1
                print(f"{name} -> {before} became {got}, expected {after}")
        for name, text in FILES.items():
            if (root / name).is_symlink() or (root / name).read_text(encoding="utf-8") != text:
                failures += 1
                print(f"{name} changed")
        for name, text in (("lib64/ld64.so.2", "the loader"), ("bin/ldd", "a program"),
                           ("usr/share/doc/libgcc-s1/copyright", "notices")):
            if not (root / name).is_file() or (root / name).read_text(encoding="utf-8") != text:
                failures += 1
                print(f"{name} does not lead to its file in the root")
    cases = len(LINKS) + len(FILES) + 3
    print(f"{cases - failures} of {cases} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
