#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
"""Holds the documents and the toolchain files to packaging/targets.toml.

The README's Install table has one row per Linux target, naming its .deb and
its tarball, with each Windows target's zip in the row of the Linux target
of the same processor, each file in its own column, and names no other
file. Each row's processor cell names, in order, what the `uname -m` of
that target's machines prints. The handbook's table of processors has one
row per target, naming its toolchain file. The changelog's list of Linux processors names every Linux
target. Each toolchain file names its own target, and every one in cmake/ is
a target's; a Windows one names the target's triple and processor.

The same checks then run on copies of those files with one fault planted in
each, and must find it.

Usage: targets_documents_test.py SOURCE_DIR VERSION
"""

import re
import shutil
import sys
import tempfile
from collections import Counter
from pathlib import Path

COPIED = ["README.md", "doc/HACKING.md", "packaging/changelog", "packaging/targets.toml", "cmake"]


def table_rows(text, heading, where):
    """The body rows of the first Markdown table after `heading`, split into cells."""
    lines = text.splitlines()
    if heading not in lines:
        raise ValueError(f"{where}: no heading {heading!r}")
    rows = []
    for line in lines[lines.index(heading) + 1:]:
        if line.startswith("|"):
            rows.append([cell.strip() for cell in line.strip().strip("|").split("|")])
        elif rows:
            break
    return rows[2:]  # after the header and its rule


def counted(where, what, found, wanted):
    """A problem for each of `wanted` that `found` (a list) lacks or holds
    more than once, and for each item it holds that is not wanted."""
    found, problems = Counter(found), []
    for item in sorted(set(wanted) | set(found)):
        if item not in wanted:
            problems.append(f"{where}: {what} {item}, which no target has")
        elif found[item] != 1:
            problems.append(f"{where}: {what} {item} {found[item]} times, not once")
    return problems


# The kind of file in each column of the Install table, after the processor.
COLUMNS = ("deb", "tarball", "zip")


def readme_problems(text, rows, version):
    problems = []
    artifacts = {getattr(row, kind)(version): (row, kind) for row in rows for kind in row.artifacts}
    named = []
    for cells in table_rows(text, "## Install", "README.md"):
        names = re.findall(r"`([^`]+)`", "|".join(cells[1:]))
        named += names
        for column, kind in zip(cells[1:], COLUMNS):
            for name in re.findall(r"`([^`]+)`", column):
                if artifacts.get(name, (None, kind))[1] != kind:
                    problems.append(f"README.md: the Install row {cells[0]!r} names {name} in its {kind} column")
        debs = [artifacts[name][0] for name in names if artifacts.get(name, (None, ""))[1] == "deb"]
        tarballs = [artifacts[name][0] for name in names if artifacts.get(name, (None, ""))[1] == "tarball"]
        if len(debs) != 1 or debs != tarballs:
            problems.append(f"README.md: the Install row {cells[0]!r} names not one target's .deb and tarball")
            continue
        unames = re.findall(r"`([^`]+)`", cells[0])
        if unames != debs[0].uname:
            problems.append(f"README.md: the Install row of {debs[0].name} gives `uname -m` {unames}, "
                            f"not {debs[0].uname}")
        for name in names:
            zipped = artifacts.get(name, (None, ""))
            if zipped[1] == "zip" and zipped[0].processor != debs[0].processor:
                problems.append(f"README.md: the Install row of {debs[0].name} ({debs[0].processor}) names "
                                f"{name}, of {zipped[0].name} ({zipped[0].processor})")
    problems += counted("README.md", "the Install table names", named, artifacts)
    return problems


def handbook_problems(text, rows):
    toolchains = []
    for cells in table_rows(text, "### Every processor", "doc/HACKING.md"):
        toolchains.append(cells[1].strip("`") if len(cells) > 1 else "")
    wanted = {row.toolchain or "natively" for row in rows}
    return counted("doc/HACKING.md", "the table of processors names", toolchains, wanted)


def changelog_problems(text, rows):
    entry = text.split("\n -- ", 1)[0]
    listed = re.search(r"Linux \(([^)]*)\)", entry)
    if not listed:
        return ["packaging/changelog: no list of Linux processors in the latest entry"]
    titles = [title.strip() for title in " ".join(listed.group(1).split()).split(",")]
    wanted = {row.title for row in rows if row.system == "linux"}
    return counted("packaging/changelog", "the Linux list names", titles, wanted)


def toolchain_problems(tree, rows):
    problems = []
    owned = {row.toolchain: row for row in rows if row.toolchain}
    present = {f"cmake/{path.name}" for path in (tree / "cmake").glob("*.cmake")} - {"cmake/linux-cross.cmake"}
    for path in sorted(present - set(owned)):
        problems.append(f"{path}: a toolchain file of no target")
    for path, row in owned.items():
        if not (tree / path).is_file():
            problems.append(f"{path}: missing, the toolchain of {row.name}")
            continue
        text = (tree / path).read_text(encoding="utf-8")
        if row.system == "linux":
            names = re.findall(r"^set\(listings_rewrite_target (\S+)\)$", text, re.M)
            if names != [row.name]:
                problems.append(f"{path}: names the target {names}, not [{row.name!r}]")
            if "include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)" not in text:
                problems.append(f"{path}: does not include linux-cross.cmake")
        else:
            processors = re.findall(r"^set\(CMAKE_SYSTEM_PROCESSOR (\S+)\)$", text, re.M)
            if processors != [row.processor]:
                problems.append(f"{path}: the processor {processors}, not [{row.processor!r}]")
            triples = sorted(set(re.findall(r"[\w.-]+-w64-mingw32", text)))
            if triples != [row.triple]:
                problems.append(f"{path}: the triples {triples}, not [{row.triple!r}]")
            if f"set(CMAKE_CXX_COMPILER {row.triple}-g++)" not in text:
                problems.append(f"{path}: the compiler is not {row.triple}-g++")
    return problems


def problems(tree, version, targets):
    rows = targets.targets(tree / "packaging/targets.toml")
    read = lambda name: (tree / name).read_text(encoding="utf-8")
    return (readme_problems(read("README.md"), rows, version) + handbook_problems(read("doc/HACKING.md"), rows) +
            changelog_problems(read("packaging/changelog"), rows) + toolchain_problems(tree, rows))


def planted(version):
    """Each fault: a file, the text replaced in it, its replacement, and a
    problem the checks must report."""
    v = version

    def row(title, deb, tarball):
        """The maker of one Install row: given a Windows target's name, or ""
        for none, the row with that target's zip in its last cell."""
        return lambda windows: (f"| {title} | `listings-rewrite_{v}_{deb}.deb` | "
                                f"`listings-rewrite-{v}-linux-{tarball}.tar.gz` | "
                                + (f"`listings-rewrite-{v}-{windows}.zip` |\n" if windows else "|\n"))

    amd64_row = row("x86-64 (`x86_64`)", "amd64", "x86_64")
    i386_row = row("32-bit x86 with SSE2 (`i686`, `i586`, `i386`)", "i386", "i686")
    arm64_row = row("64-bit ARM (`aarch64`)", "arm64", "aarch64")
    return [
        ("README.md", f"| `listings-rewrite_{v}_ppc64el.deb` | `listings-rewrite-{v}-linux-ppc64le.tar.gz` | |\n", "",
         f"README.md: the Install table names listings-rewrite_{v}_ppc64el.deb 0 times, not once"),
        ("README.md", f"listings-rewrite-{v}-linux-aarch64.tar.gz", f"listings-rewrite-{v}-linux-arm64.tar.gz",
         f"README.md: the Install table names listings-rewrite-{v}-linux-arm64.tar.gz, which no target has"),
        ("README.md", f"`listings-rewrite-{v}-linux-armhf.tar.gz`", f"`listings-rewrite-{v}-linux-armel.tar.gz`",
         "README.md: the Install row '32-bit ARMv7 and later (`armv7l`)' names not one target's .deb and tarball"),
        ("README.md", f"`listings-rewrite-{v}-win32.zip`", "", f"README.md: the Install table names "
         f"listings-rewrite-{v}-win32.zip 0 times, not once"),
        ("README.md", "(`i686`, `i586`, `i386`)", "(`i686`, `i586`)",
         "README.md: the Install row of i386 gives `uname -m` ['i686', 'i586'], not ['i686', 'i586', 'i386']"),
        ("README.md", "(`armv7l`)", "(`armv7l`, `armv8l`)",
         "README.md: the Install row of armhf gives `uname -m` ['armv7l', 'armv8l'], not ['armv7l']"),
        # The armhf and armel rows with their file names swapped.
        ("README.md", f"(`armv7l`) | `listings-rewrite_{v}_armhf.deb` | `listings-rewrite-{v}-linux-armhf.tar.gz` | |\n"
         f"| any 32-bit ARM (`armv6l`, `armv5tel`) | `listings-rewrite_{v}_armel.deb`, not for Raspberry Pi OS | "
         f"`listings-rewrite-{v}-linux-armel.tar.gz`,",
         f"(`armv7l`) | `listings-rewrite_{v}_armel.deb` | `listings-rewrite-{v}-linux-armel.tar.gz` | |\n"
         f"| any 32-bit ARM (`armv6l`, `armv5tel`) | `listings-rewrite_{v}_armhf.deb`, not for Raspberry Pi OS | "
         f"`listings-rewrite-{v}-linux-armhf.tar.gz`,",
         "README.md: the Install row of armel gives `uname -m` ['armv7l'], not ['armv6l', 'armv5tel']"),
        # The s390x row's .deb and tarball swapped between their columns.
        ("README.md", f"| `listings-rewrite_{v}_s390x.deb` | `listings-rewrite-{v}-linux-s390x.tar.gz` |",
         f"| `listings-rewrite-{v}-linux-s390x.tar.gz` | `listings-rewrite_{v}_s390x.deb` |",
         f"README.md: the Install row 'IBM Z (`s390x`)' names listings-rewrite_{v}_s390x.deb in its tarball column"),
        # The win64 and win32 zips swapped between the x86-64 and the i386 rows.
        ("README.md", amd64_row("win64") + i386_row("win32"), amd64_row("win32") + i386_row("win64"),
         f"README.md: the Install row of amd64 (x86_64) names listings-rewrite-{v}-win32.zip, of win32 (i686)"),
        # The win64 zip moved from the x86-64 row to the arm64 row.
        ("README.md", amd64_row("win64") + i386_row("win32") + arm64_row(""),
         amd64_row("") + i386_row("win32") + arm64_row("win64"),
         f"README.md: the Install row of arm64 (aarch64) names listings-rewrite-{v}-win64.zip, of win64 (x86_64)"),
        ("doc/HACKING.md", "| i386 Linux |", "| s390x Linux (again) | `cmake/linux-s390x.cmake` | | |\n| i386 Linux |",
         "doc/HACKING.md: the table of processors names cmake/linux-s390x.cmake 2 times, not once"),
        ("doc/HACKING.md", "| arm64 Linux | `cmake/linux-aarch64.cmake` |", "| arm64 Linux | natively |",
         "doc/HACKING.md: the table of processors names cmake/linux-aarch64.cmake 0 times, not once"),
        ("packaging/changelog", "riscv64, ", "", "packaging/changelog: the Linux list names riscv64 0 times, not once"),
        ("cmake/linux-armhf.cmake", "set(listings_rewrite_target armhf)", "set(listings_rewrite_target armel)",
         "cmake/linux-armhf.cmake: names the target ['armel'], not ['armhf']"),
        ("cmake/mingw-i686.cmake", "set(CMAKE_SYSTEM_PROCESSOR i686)", "set(CMAKE_SYSTEM_PROCESSOR x86)",
         "cmake/mingw-i686.cmake: the processor ['x86'], not ['i686']"),
        ("cmake/mingw-x86_64.cmake", "/usr/x86_64-w64-mingw32", "/usr/i686-w64-mingw32",
         "cmake/mingw-x86_64.cmake: the triples ['i686-w64-mingw32', 'x86_64-w64-mingw32'], not ['x86_64-w64-mingw32']"),
        ("cmake/mingw-x86_64.cmake", "mingw32-g++)", "mingw32-g++-posix)",
         "cmake/mingw-x86_64.cmake: the compiler is not x86_64-w64-mingw32-g++"),
    ]


def main():
    source, version = Path(sys.argv[1]), sys.argv[2]
    sys.path.insert(0, str(source / "packaging"))
    import targets

    wrong = problems(source, version, targets)
    faults = planted(version)
    for name, old, new, expected in faults:
        with tempfile.TemporaryDirectory() as work:
            tree = Path(work)
            for part in COPIED:
                (tree / part).parent.mkdir(parents=True, exist_ok=True)
                copy = shutil.copytree if (source / part).is_dir() else shutil.copy
                copy(source / part, tree / part)
            text = (tree / name).read_text(encoding="utf-8")
            if old not in text:
                wrong.append(f"planted fault: {name} holds no {old!r}")
                continue
            (tree / name).write_text(text.replace(old, new, 1), encoding="utf-8")
            found = problems(tree, version, targets)
            if expected not in found:
                wrong.append(f"planted fault in {name} ({old!r} made {new!r}): found {found}, not {expected!r}")
    if wrong:
        sys.exit("\n".join(wrong))
    print(f"the documents agree with the table; {len(faults)} planted faults found")


if __name__ == "__main__":
    main()
