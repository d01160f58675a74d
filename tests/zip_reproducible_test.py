#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
"""Holds the zip target of a Windows build to the same bytes from one run
to the next, made alone: SOURCE_DATE_EPOCH unset, two runs a few seconds
apart, as a developer makes the zip by hand. (The PE header that strip
writes holds a time in seconds, which two runs within one second share.)

Usage: zip_reproducible_test.py CMAKE WINDOWS_BUILD ZIP
"""

import os
import subprocess
import sys
import time
from pathlib import Path


def make_zip(cmake, build, zip_path):
    """The bytes of the zip that the target `zip` of `build` makes."""
    environment = {name: value for name, value in os.environ.items() if name != "SOURCE_DATE_EPOCH"}
    run = subprocess.run([cmake, "--build", build, "--target", "zip"], env=environment,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if run.returncode != 0:
        sys.exit(f"cmake --build {build} --target zip failed ({run.returncode}):\n{run.stdout}")
    return Path(zip_path).read_bytes()


def main():
    cmake, build, zip_path = sys.argv[1:]
    first = make_zip(cmake, build, zip_path)
    time.sleep(2.5)
    second = make_zip(cmake, build, zip_path)
    if first != second:
        at = next((i for i, (a, b) in enumerate(zip(first, second)) if a != b), min(len(first), len(second)))
        sys.exit(f"{zip_path}: two runs of the zip target differ, first at byte {at} "
                 f"({len(first)} and {len(second)} bytes)")
    print(f"{zip_path}: the same {len(first)} bytes from two runs of the zip target")


if __name__ == "__main__":
    main()
