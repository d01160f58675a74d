#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
"""The code of others that a link took, read from the link map that GNU ld
wrote (-Wl,-Map=FILE), and the Debian packages that hold it; and the check
that a program's notices name just those packages.

The static Linux build and the Windows build write the map of
listings-rewrite beside it: BUILD_DIR/listings-rewrite.map.

    packaging/linked_packages.py MAP BUILD_DIR

prints each package the link took code from, "PACKAGE VERSION" a line.
"""

import os
import re
import subprocess
import sys
from pathlib import Path

# The heading of the map's list of archive members that the link took.
MEMBERS_HEADING = "Archive member included to satisfy reference by file (symbol)"
# The headings that GNU ld writes after that list, one of which ends it.
LATER_HEADINGS = (
    "As-needed library included to satisfy reference by file (symbol)",
    "Merging program properties",
    "Allocating common symbols",
    "Discarded input sections",
    "Memory Configuration",
    "Linker script and memory map",
)
MEMORY_MAP_HEADING = "Linker script and memory map"
# The inputs that ld makes itself and names on LOAD lines.
LINKER_INPUTS = {"linker stubs", "dll stuff"}
# The objects that link-time optimisation makes from the link's own
# intermediate code, in the temporary folder, gone after the link. Each file
# whose code they hold has its own LOAD line or member line.
LTO_OUTPUT = re.compile(r"^cc\w{6}\.(ltrans\d+\.ltrans|debug\.temp)\.o$")
# The member in "ARCHIVE(MEMBER)" at the start of a line of the members list.
MEMBER = re.compile(r"^(?P<archive>\S.*?)\((?P<member>[^()]+)\)(\s|$)")


class CheckFailed(Exception):
    """A link, or the notices of its program, that the release must not
    ship."""


def map_inputs(text):
    """The files of a link map that the link took code from: each archive
    whose members the link included, and each file on a LOAD line (its
    paths as the map writes them, in the map's order, each once). Archives
    on LOAD lines are left to the members list, which names those the link
    took code from."""
    lines = text.splitlines()
    if MEMORY_MAP_HEADING not in lines:
        raise CheckFailed(f"no {MEMORY_MAP_HEADING!r} in the map: not a map of GNU ld")
    files = []
    inside = False
    for line in lines:
        if line == MEMBERS_HEADING:
            inside = True
        elif line in LATER_HEADINGS:
            inside = False
        elif inside and line and not line[0].isspace():
            member = MEMBER.match(line)
            if not member:
                raise CheckFailed(f"a line of the members list not of the form ARCHIVE(MEMBER): {line!r}")
            files.append(("member", member["archive"]))
        elif line.startswith("LOAD "):
            files.append(("load", line[len("LOAD "):]))
    return list(dict.fromkeys(files))


def takes_whole(name):
    """Whether a file on a LOAD line gives the link all its code: an object,
    not an archive, whose members the link took are in the members list."""
    return not name.endswith((".a", ".lib"))


def dpkg_package_of(path):
    """The Debian package that holds the file at the real path PATH (its
    name without architecture), or None. dpkg knows a file of a merged /usr
    by the name it was packaged under, /usr/lib/... or /lib/..."""
    names = [path]
    if path.startswith("/usr/"):
        names.append(path[len("/usr"):])
    found = subprocess.run(["dpkg-query", "--search", "--", *names], capture_output=True, text=True,
                           env=dict(os.environ, LC_ALL="C")).stdout
    holders = set()
    for line in found.splitlines():
        if line.startswith("diversion by "):
            continue
        packages, _, name = line.partition(": ")
        if name in names:
            holders.update(package.strip().split(":")[0] for package in packages.split(","))
    if len(holders) > 1:
        raise CheckFailed(f"{path} is held by more than one package: {', '.join(sorted(holders))}")
    return holders.pop() if holders else None


def linked_packages(map_path, build_dir, package_of=dpkg_package_of):
    """The files of others that the link of MAP_PATH took code from, by the
    package that holds each: {package: sorted real paths}. The map's
    relative paths are taken from BUILD_DIR, where listings-rewrite is
    linked; the files under it, and the objects of link-time optimisation,
    are the build's own and left out. PACKAGE_OF(real path) names the
    package of a file, or None; a file in no package fails, naming it."""
    build = Path(os.path.realpath(build_dir))
    packages = {}
    orphans = []
    for kind, name in map_inputs(Path(map_path).read_text(errors="replace")):
        if name in LINKER_INPUTS or LTO_OUTPUT.match(os.path.basename(name)):
            continue
        path = os.path.realpath(build / name)
        if Path(path).is_relative_to(build):
            continue
        if kind == "load" and not takes_whole(name):
            continue
        package = package_of(path)
        if package is None:
            orphans.append(path)
        else:
            packages.setdefault(package, set()).add(path)
    if orphans:
        raise CheckFailed(f"{map_path}: no Debian package holds {', '.join(sorted(set(orphans)))}")
    return {package: sorted(files) for package, files in sorted(packages.items())}


def package_version(package):
    """PACKAGE's "PACKAGE VERSION" line, as dpkg-query shows it."""
    shown = subprocess.run(["dpkg-query", "--show", "--showformat=${Package} ${Version}\\n", "--", package],
                           capture_output=True, text=True, check=True).stdout
    lines = set(shown.splitlines())
    if len(lines) != 1:
        raise CheckFailed(f"dpkg-query shows {package} as {sorted(lines)}, not one version")
    return lines.pop()


def check_notices_linked(what, notices_packages, linked):
    """Fails, naming the artifact WHAT, unless the packages that its notices
    name (NOTICES_PACKAGES: "PACKAGE VERSION" or "PACKAGE" each) are just
    those the link took code from (LINKED, as linked_packages gives it)."""
    named = {entry.split()[0].split(":")[0] for entry in notices_packages}
    missing = sorted(set(linked) - named)
    extra = sorted(named - set(linked))
    if not missing and not extra:
        return
    problems = []
    if missing:
        problems.append("the notices do not name the linked " + "; ".join(
            f"{package} ({', '.join(linked[package])})" for package in missing))
    if extra:
        problems.append(f"the notices name {', '.join(extra)}, which the link took no code from")
    raise CheckFailed(f"{what}: {'. And '.join(problems)}")


def main(arguments):
    if len(arguments) != 2:
        sys.exit("usage: packaging/linked_packages.py MAP BUILD_DIR")
    try:
        for package in linked_packages(*arguments):
            print(package_version(package))
    except CheckFailed as failure:
        sys.exit(f"linked_packages: {failure}")


if __name__ == "__main__":
    main(sys.argv[1:])
