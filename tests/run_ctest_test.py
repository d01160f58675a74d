#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
"""Holds .ci/run-ctest to its rule on a small ctest project of its own: a
skip passes only where the allowed skips list the test with a reason that
its message holds (for GoogleTest's, the lines after "Skipped"), a disabled
test always fails, and the list reaches the tests.

Usage: run_ctest_test.py RUN_CTEST CMAKE CTEST
"""

import os
import subprocess
import sys
import tempfile
from pathlib import Path

PROJECT = r"""
cmake_minimum_required(VERSION 3.25)
project(skips NONE)
enable_testing()
add_test(NAME Plain.Passes COMMAND sh -c "exit 0")
add_test(NAME Plain.Fails COMMAND sh -c "exit 1")
add_test(NAME Shell.Skips COMMAND sh -c "echo 'no widget here'; exit 77")
set_tests_properties(Shell.Skips PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME Gtest.Skips COMMAND sh -c "echo 'no widget here'; echo 'x.cpp:1: Skipped'; echo 'a reason'; echo '[  SKIPPED ] Gtest.Skips (0 ms)'; exit 77")
set_tests_properties(Gtest.Skips PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME Shell.Off COMMAND sh -c "exit 0")
set_tests_properties(Shell.Off PROPERTIES DISABLED ON)
add_test(NAME Env.SeesTheList COMMAND sh -c "[ \"$LISTINGS_REWRITE_ALLOWED_SKIPS\" = 'Env.Other: listed' ]")
"""

# (the tests run, the allowed skips, the exit status wanted: 0 or not 0)
CASES = [
    ("^Plain.Passes$", "", True),
    ("^Plain.Fails$", "", False),
    ("^Shell.Skips$", "", False),
    ("^Shell.Skips$", "Shell.Skips: no widget here", True),
    ("^Shell.Skips$", "Plain.Passes: x\nShell.Skips: widget", True),
    ("^Shell.Skips$", "Shell.Skips: another reason", False),
    ("^Shell.Skips$", "Other.Skips: no widget here", False),
    ("^Shell.Skips$", "Shell.Skips", False),
    ("^Shell.Skips$", "Shell.Skips: no widget here\nShell.Skips: no widget here", False),
    ("^Gtest.Skips$", "Gtest.Skips: a reason", True),
    ("^Gtest.Skips$", "Gtest.Skips: no widget here", False),
    ("^(Plain.Passes|Shell.Off)$", "", False),
    ("^(Plain.Passes|Shell.Off)$", "Shell.Off: no widget here", False),
    ("^Env.SeesTheList$", "Env.Other: listed", True),
    ("^Env.SeesTheList$", "", False),
]


def main():
    run_ctest, cmake, ctest = sys.argv[1:4]
    environment = dict(os.environ, PATH=f"{Path(ctest).parent}{os.pathsep}{os.environ.get('PATH', '')}")
    environment.pop("LISTINGS_REWRITE_ALLOWED_SKIPS", None)
    failures = 0
    with tempfile.TemporaryDirectory() as scratch:
        source, build = Path(scratch) / "source", Path(scratch) / "build"
        source.mkdir()
        (source / "CMakeLists.txt").write_text(PROJECT, encoding="utf-8")
        subprocess.run([cmake, "-S", source, "-B", build], check=True, stdout=subprocess.DEVNULL, env=environment)
        for tests, allowed, passes in CASES:
            done = subprocess.run([sys.executable, run_ctest, allowed, "--test-dir", build, "--no-tests=error",
                                   "-R", tests], capture_output=True, text=True, env=environment, check=False)
            if (done.returncode == 0) != passes:
                failures += 1
                print(f"run-ctest gave {done.returncode} for {tests} with the allowed skips {allowed!r}, "
                      f"expected {'0' if passes else 'a failure'}:\n{done.stdout}{done.stderr}")
    print(f"{len(CASES) - failures} of {len(CASES)} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
