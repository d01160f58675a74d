#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
"""Holds packaging/targets.py's check of the table to tables of its own: it
reads a whole row, and refuses a row with a key missing or one it does not
know, two rows of one name, and a suite that CI does not run.

Usage: targets_table_test.py SOURCE_DIR
"""

import sys
from pathlib import Path

ROW = """
[[target]]
name = "arm64"
system = "linux"
title = "arm64"
processor = "aarch64"
uname = ["aarch64"]
toolchain = "cmake/linux-aarch64.cmake"
triple = "aarch64-linux-gnu"
binutils = "aarch64-linux-gnu-"
emulator = "qemu-aarch64"
qemu_cpu = ""
runtime_from = "apt"
local_entry = false
artifacts = ["deb", "tarball"]
platform = "linux/arm64"
suites = ["qemu"]
elf = { class = 64, order = "LSB", machine = 183, flags = 0x00000000 }
depends = "libc6 (>= 2.34)"
"""

OTHER = ROW.replace('name = "arm64"', 'name = "arm64be"').replace('"linux/arm64"', '"linux/arm64/v8"')

# Each table and the words its refusal must hold.
REFUSED = [
    ("a key missing", ROW.replace('qemu_cpu = ""\n', ""), "keys missing ['qemu_cpu']"),
    ("a key not known", ROW.replace('qemu_cpu = ""\n', 'qemu_cpu = ""\ncolour = "red"\n'), "not known ['colour']"),
    ("two rows of one name", ROW + OTHER.replace("arm64be", "arm64"), "two targets named arm64"),
    ("a suite not known", ROW.replace('suites = ["qemu"]', 'suites = ["qemu", "nightly"]'),
     "suites ['qemu', 'nightly']"),
    ("a Linux row without a platform", ROW.replace('"linux/arm64"', '""'), "platform ''"),
    ("a platform of another system", ROW.replace('"linux/arm64"', '"windows/arm64"'), "platform 'windows/arm64'"),
    ("two rows of one platform", ROW + OTHER.replace('"linux/arm64/v8"', '"linux/arm64"'),
     "two targets of the platform linux/arm64"),
    ("a platform of a Windows row", ROW.replace('system = "linux"', 'system = "windows"').replace(
        "elf = { class = 64, order = \"LSB\", machine = 183, flags = 0x00000000 }",
        "pe = { machine = 0x8664, magic = 0x20B }").replace('["deb", "tarball"]', '["zip"]'),
     "platform 'linux/arm64' of a Windows target"),
]


def main():
    sys.path.insert(0, str(Path(sys.argv[1], "packaging")))
    import targets

    wrong = []
    rows = targets.parse(ROW + OTHER)
    if [(row.name, row.processor, row.qemu, row.elf["machine"]) for row in rows] != \
            [("arm64", "aarch64", "aarch64", 183), ("arm64be", "aarch64", "aarch64", 183)] or \
            [row.oci for row in rows] != [("linux", "arm64", None), ("linux", "arm64", "v8")]:
        wrong.append(f"two good rows read as {rows}")
    for case, text, words in REFUSED:
        try:
            targets.parse(text)
            wrong.append(f"{case}: accepted")
        except targets.TableError as error:
            if words not in str(error):
                wrong.append(f"{case}: refused with {str(error)!r}, not for {words!r}")
    if wrong:
        sys.exit("\n".join(wrong))
    print(f"the table's check: two rows read, {len(REFUSED)} tables refused as expected")


if __name__ == "__main__":
    main()
