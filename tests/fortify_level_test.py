#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
"""Holds the level of the checked library calls (_FORTIFY_SOURCE) that the
tool's sources are compiled with to the table below: 2 unless the
packager's flags (CXXFLAGS, or the configuration's CMAKE_CXX_FLAGS_<CONFIG>)
set one or take it away, none in a Debug build, and none in a sanitized
build, whatever the flags say. Each row is a configure of its own, in a
fresh temporary folder, whose compile_commands.json gives the compile line
of rewrite/main.cpp.

Usage: fortify_level_test.py CMAKE SOURCE_DIR CXX_COMPILER
"""

import json
import os
import shlex
import subprocess
import sys
import tempfile
from pathlib import Path

# What a compile line leaves of _FORTIFY_SOURCE: the compiler's own default
# when the line does not name it, "undefined" after a -U.
DEFAULT = "the compiler's default"
UNDEFINED = "undefined"

# CXXFLAGS (None: not in the environment) | more cache entries | the level
CASES = [
    (None, [], "2"),
    ("-D_FORTIFY_SOURCE=3", [], "3"),
    ("-O2 -D_FORTIFY_SOURCE=1", [], "1"),
    ("-U_FORTIFY_SOURCE", [], UNDEFINED),
    (None, ["-DCMAKE_CXX_FLAGS_RELEASE=-O3 -DNDEBUG -D_FORTIFY_SOURCE=3"], "3"),
    (None, ["-DCMAKE_BUILD_TYPE=RelWithDebInfo"], "2"),
    (None, ["-DCMAKE_BUILD_TYPE=Debug"], DEFAULT),
    ("-D_FORTIFY_SOURCE=3", ["-DLISTINGS_REWRITE_SANITIZE=ON"], UNDEFINED),
]


def level_of(command):
    """The _FORTIFY_SOURCE that the compile line `command` leaves."""
    level = DEFAULT
    for word in shlex.split(command):
        if word == "-U_FORTIFY_SOURCE":
            level = UNDEFINED
        elif word == "-D_FORTIFY_SOURCE":
            level = "1"
        elif word.startswith("-D_FORTIFY_SOURCE="):
            level = word.split("=", 1)[1]
    return level


def main():
    cmake, source, compiler = sys.argv[1:]
    failed = False
    for flags, entries, expected in CASES:
        # (CMake takes a build type from the environment too.)
        environment = {name: value for name, value in os.environ.items()
                       if name not in ("CXXFLAGS", "CMAKE_BUILD_TYPE")}
        if flags is not None:
            environment["CXXFLAGS"] = flags
        with tempfile.TemporaryDirectory() as build:
            run = subprocess.run([cmake, "-S", source, "-B", build, f"-DCMAKE_CXX_COMPILER={compiler}",
                                  "-DLISTINGS_REWRITE_TESTS=OFF", "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON", *entries],
                                 env=environment, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            case = f"CXXFLAGS={flags!r} {' '.join(entries)}".rstrip()
            if run.returncode != 0:
                print(f"{case}: the configure failed ({run.returncode}):\n{run.stdout}")
                failed = True
                continue
            commands = json.loads((Path(build) / "compile_commands.json").read_text())
            lines = [entry["command"] for entry in commands if entry["file"].endswith("/rewrite/main.cpp")]
            if len(lines) != 1:
                print(f"{case}: {len(lines)} compile lines of rewrite/main.cpp, not 1")
                failed = True
                continue
            level = level_of(lines[0])
            # A level the line ends with is the only one it names.
            others = [word for word in shlex.split(lines[0]) if word.startswith("-D_FORTIFY_SOURCE")
                      and expected.isdigit() and word != f"-D_FORTIFY_SOURCE={expected}"]
            if level != expected or others:
                print(f"{case}: _FORTIFY_SOURCE {level}, not {expected}:\n  {lines[0]}")
                failed = True
    if failed:
        sys.exit(1)
    print(f"_FORTIFY_SOURCE as the table says, in {len(CASES)} configures")


if __name__ == "__main__":
    main()
