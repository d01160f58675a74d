#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
"""packaging/linked_packages.py on a small link map written here, with the
packages of its files made up: it finds the files of others that the link
took code from, and the check passes the notices that name just their
packages and fails those that leave one out or name one too many. With
--real-link, on a static C++ program that this test links with the
machine's g++: the packages it finds are those that
packaging/third-party-notices names for g++, libstdc++'s among them.

Usage: linked_packages_test.py PACKAGING_DIR [--real-link]
"""

import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, sys.argv[1])
from linked_packages import CheckFailed, check_notices_linked, dpkg_package_of, linked_packages  # noqa: E402

# A static link's map as GNU ld writes it, shortened. ROOT is where the
# made-up toolchain lies, its lib a link to usr/lib as on a merged /usr,
# BUILD the build folder.
MAP = """\
Archive member included to satisfy reference by file (symbol)

liblistings_core.a(posix.o)   CMakeFiles/listings-rewrite.dir/rewrite/main.cpp.o (platform::prepareProcess())
liblistings_core.a(rewrite.cpp.o)
                              CMakeFiles/listings-rewrite.dir/rewrite/main.cpp.o (symbol from plugin) (rewrite::rewriteListings())
{BUILD}/libours.a(line_reader.cpp.o)
                              rewrite.cpp.o (symbol from plugin) (linefile::LineReader::LineReader(char const*, unsigned long))
{ROOT}/usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.a(eh_throw.o)
                              failure.cpp.o (symbol from plugin) (__cxa_throw)
{ROOT}/usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.a(vterminate.o)
                              {ROOT}/usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.a(eh_terminate.o) (__gnu_cxx::__verbose_terminate_handler())
{ROOT}/usr/lib/gcc/x86_64-linux-gnu/12/libgcc_eh.a(unwind-dw2.o)
                              {ROOT}/usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.a(eh_throw.o) (_Unwind_RaiseException)
{ROOT}/usr/lib/gcc/x86_64-linux-gnu/12/../../../x86_64-linux-gnu/libc.a(write.o)
                              /tmp/ccQ3xZ9a.ltrans0.ltrans.o (write)
{ROOT}/usr/lib/gcc/x86_64-linux-gnu/12/libgcc.a(cpuinfo.o)
                              /tmp/ccQ3xZ9a.ltrans0.ltrans.o (__cpu_model)

Merging program properties

Removed property 0xc0000002 to merge {ROOT}/usr/lib/gcc/x86_64-linux-gnu/12/../../../x86_64-linux-gnu/crt1.o (not found) and {ROOT}/usr/lib/gcc/x86_64-linux-gnu/12/libm.a(e_exp.o) (0x3)
Local IFUNC function `memcpy' in {ROOT}/usr/lib/gcc/x86_64-linux-gnu/12/../../../x86_64-linux-gnu/libm.a(s_sin.o)

Discarded input sections

 .text          0x0000000000000000        0x0 {ROOT}/usr/lib/gcc/x86_64-linux-gnu/12/libm.a(e_exp.o)

Memory Configuration

Name             Origin             Length             Attributes
*default*        0x0000000000000000 0xffffffffffffffff

Linker script and memory map

LOAD {ROOT}/usr/lib/gcc/x86_64-linux-gnu/12/../../../x86_64-linux-gnu/crt1.o
LOAD {ROOT}/usr/lib/gcc/x86_64-linux-gnu/12/../../../x86_64-linux-gnu/crti.o
LOAD {ROOT}/usr/lib/gcc/x86_64-linux-gnu/12/crtbeginT.o
LOAD CMakeFiles/listings-rewrite.dir/rewrite/main.cpp.o
LOAD {BUILD}/CMakeFiles/listings-rewrite.dir/listings-rewrite.rc.res
LOAD /tmp/ccQ3xZ9a.ltrans0.ltrans.o
LOAD /tmp/ccR5tY2b.debug.temp.o
LOAD liblistings_core.a
LOAD {ROOT}/usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.a
LOAD {ROOT}/usr/lib/gcc/x86_64-linux-gnu/12/../../../x86_64-linux-gnu/libm.a
START GROUP
LOAD {ROOT}/usr/lib/gcc/x86_64-linux-gnu/12/libgcc.a
LOAD {ROOT}/usr/lib/gcc/x86_64-linux-gnu/12/libgcc_eh.a
LOAD {ROOT}/usr/lib/gcc/x86_64-linux-gnu/12/../../../x86_64-linux-gnu/libc.a
END GROUP
LOAD {ROOT}/usr/lib/gcc/x86_64-linux-gnu/12/crtend.o
LOAD {ROOT}/lib/x86_64-linux-gnu/crtn.o
                0x0000000000400000                PROVIDE (__executable_start = SEGMENT_START ("text-segment", 0x400000))
 .text          0x0000000000401000       0x26 {ROOT}/usr/lib/gcc/x86_64-linux-gnu/12/../../../x86_64-linux-gnu/crt1.o
OUTPUT(listings-rewrite elf64-x86-64)
LOAD linker stubs
"""

# The made-up packages of the toolchain's files, by their real paths. The
# C library's maths archive is only searched: the link takes none of it.
PACKAGES = {
    "usr/lib/x86_64-linux-gnu/crt1.o": "libc6-dev",
    "usr/lib/x86_64-linux-gnu/crti.o": "libc6-dev",
    "usr/lib/x86_64-linux-gnu/crtn.o": "libc6-dev",
    "usr/lib/x86_64-linux-gnu/libc.a": "libc6-dev",
    "usr/lib/x86_64-linux-gnu/libm.a": "libm-searched-only",
    "usr/lib/gcc/x86_64-linux-gnu/12/crtbeginT.o": "libgcc-12-dev",
    "usr/lib/gcc/x86_64-linux-gnu/12/crtend.o": "libgcc-12-dev",
    "usr/lib/gcc/x86_64-linux-gnu/12/libgcc.a": "libgcc-12-dev",
    "usr/lib/gcc/x86_64-linux-gnu/12/libgcc_eh.a": "libgcc-12-dev",
    "usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.a": "libstdc++-12-dev",
}

# What the link took from others, by package.
LINKED = {
    "libc6-dev": ["usr/lib/x86_64-linux-gnu/crt1.o", "usr/lib/x86_64-linux-gnu/crti.o",
                  "usr/lib/x86_64-linux-gnu/crtn.o", "usr/lib/x86_64-linux-gnu/libc.a"],
    "libgcc-12-dev": ["usr/lib/gcc/x86_64-linux-gnu/12/crtbeginT.o", "usr/lib/gcc/x86_64-linux-gnu/12/crtend.o",
                      "usr/lib/gcc/x86_64-linux-gnu/12/libgcc.a", "usr/lib/gcc/x86_64-linux-gnu/12/libgcc_eh.a"],
    "libstdc++-12-dev": ["usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.a"],
}

NOTICES = {"libc6-dev 2.36-9+deb12u15", "libstdc++-12-dev 12.2.0-14+deb12u1", "libgcc-12-dev 12.2.0-14+deb12u1"}

# (the packages the notices name, the words the failure must hold, or None
# where the check passes)
CHECKS = [
    (NOTICES, None),
    ({"libc6-dev", "libstdc++-12-dev", "libgcc-12-dev"}, None),
    (NOTICES - {"libstdc++-12-dev 12.2.0-14+deb12u1"}, ["tarball-amd64", "not name", "libstdc++-12-dev", "libstdc++.a"]),
    (NOTICES | {"libgomp1 12.2.0-14+deb12u1"}, ["tarball-amd64", "libgomp1", "no code"]),
    (NOTICES - {"libc6-dev 2.36-9+deb12u15"} | {"libc6 2.36-9+deb12u15"}, ["not name", "libc6-dev", "libc6,"]),
]


def failure_of(call):
    """The message of the CheckFailed that CALL raises, or None."""
    try:
        call()
    except CheckFailed as failure:
        return str(failure)
    return None


def from_map():
    wrong = []
    with tempfile.TemporaryDirectory() as folder:
        root = os.path.realpath(folder)
        build = os.path.join(root, "build")
        os.symlink("usr/lib", os.path.join(root, "lib"))
        map_path = os.path.join(root, "listings-rewrite.map")
        Path(map_path).write_text(MAP.replace("{ROOT}", root).replace("{BUILD}", build))
        packages = {os.path.join(root, name): package for name, package in PACKAGES.items()}
        linked = linked_packages(map_path, build, packages.get)
        wanted = {package: [os.path.join(root, name) for name in names] for package, names in LINKED.items()}
        if linked != wanted:
            wrong.append(f"linked_packages: {linked}, not {wanted}")
        for notices, words in CHECKS:
            failure = failure_of(lambda: check_notices_linked("tarball-amd64", notices, wanted))
            if words is None and failure is not None:
                wrong.append(f"the check fails on {sorted(notices)}: {failure}")
            elif words is not None and (failure is None or not all(word in failure for word in words)):
                wrong.append(f"the check on {sorted(notices)} fails with {failure!r}, not naming {words}")
        # A file of others that no package holds fails, named.
        del packages[os.path.join(root, "usr/lib/gcc/x86_64-linux-gnu/12/libgcc_eh.a")]
        failure = failure_of(lambda: linked_packages(map_path, build, packages.get))
        if failure is None or "libgcc_eh.a" not in failure:
            wrong.append(f"a file in no package: {failure!r}, not naming libgcc_eh.a")
        # A file that is not a link map fails.
        Path(map_path).write_text("LOAD /usr/lib/x86_64-linux-gnu/crt1.o\n")
        if failure_of(lambda: linked_packages(map_path, build, packages.get)) is None:
            wrong.append("a file that is not a link map passes")
    return wrong


def real_link():
    """The packages of a real static link of a small C++ program."""
    compiler = shutil.which("g++")
    archives = ["libstdc++.a", "libc.a"]
    missing = [name for name in archives
               if compiler and not subprocess.run([compiler, f"-print-file-name={name}"], capture_output=True,
                                                  text=True).stdout.startswith("/")]
    if compiler is None or missing:
        print(f"skipped: g++'s static libraries are missing ({'no g++' if compiler is None else ', '.join(missing)})")
        sys.exit(77)
    wrong = []
    with tempfile.TemporaryDirectory() as folder:
        Path(folder, "throws.cpp").write_text(
            '#include <stdexcept>\nint main(int argc, char**) {\n'
            '  try { if (argc > 9) throw std::runtime_error("many"); } catch (const std::exception&) { return 1; }\n'
            '  return 0;\n}\n')
        # Compiled apart, as CMake does: a program compiled and linked at
        # once links an object of the temporary folder.
        subprocess.run([compiler, "-c", "throws.cpp"], cwd=folder, check=True)
        subprocess.run([compiler, "-static", "-o", "throws", "throws.o", "-Wl,-Map=throws.map"], cwd=folder,
                       check=True)
        linked = linked_packages(os.path.join(folder, "throws.map"), folder)
        if not any(file.endswith("/libstdc++.a") for files in linked.values() for file in files):
            wrong.append(f"no libstdc++.a among the linked files: {linked}")
        notices = subprocess.run([os.path.join(sys.argv[1], "third-party-notices"), "--packages", compiler],
                                 capture_output=True, text=True, check=True).stdout
        named = {line.partition(": ")[2] for line in notices.splitlines()}
        failure = failure_of(lambda: check_notices_linked("throws", named, linked))
        if failure is not None:
            wrong.append(f"the notices of g++ do not pass: {failure}")
        # dpkg knows the C library's shared object by its name in /lib, which
        # on a merged /usr is /usr/lib.
        shared = os.path.realpath(subprocess.run([compiler, "-print-file-name=libc.so.6"], capture_output=True,
                                                 text=True, check=True).stdout.strip())
        if dpkg_package_of(shared) != "libc6":
            wrong.append(f"{shared} is held by {dpkg_package_of(shared)!r}, not libc6")
    return wrong


def main():
    wrong = real_link() if sys.argv[2:] == ["--real-link"] else from_map()
    if wrong:
        sys.exit("\n".join(wrong))
    print("linked packages: all checks passed")


if __name__ == "__main__":
    main()
