#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
"""How report_places.py reads a call out of objdump's disassembly, on
literal lines of each processor's: the callee of a direct call, a ppc64
ELFv2 call to a function's local entry ("<f+0x8>") only where the symbol
table gives f that local entry offset, and only in a program of a target
whose ABI calls local entries (packaging/targets.toml), never a call into
the middle of a function, a jump or a call through a register; and the
return point of each call, the instruction after it.

Usage: report_places_test.py REPORT_PLACES
"""

import sys
from pathlib import Path

# ppc64el: failure::ioCheck() at 0x3950, its local entry 8 bytes in.
LOCAL = {0x3950: 8}

# Mnemonic, operands as objdump writes them, local entry offsets, the callee
# expected (None: no call to a named function).
CASES = [
    ("call", "   401020 <failure::ioCheck()>", {}, "failure::ioCheck()"),
    ("callq", "  401020 <failure::resizeBlock(void*, unsigned long)>", {},
     "failure::resizeBlock(void*, unsigned long)"),
    ("bl", "\t10450 <std::vector<int, std::allocator<int> >::push_back(int)>", {},
     "std::vector<int, std::allocator<int> >::push_back(int)"),
    ("brasl", "\t%r14,6f0 <failure::ioCheck()>", {}, "failure::ioCheck()"),
    ("jal", "\tra,6f0 <failure::ioCheck()>", {}, "failure::ioCheck()"),
    ("bl", "      3958 <failure::ioCheck()+0x8>", LOCAL, "failure::ioCheck()"),
    ("bl", "      3958 <failure::ioCheck()+0x8>", {}, None),
    ("bl", "      3958 <failure::ioCheck()+0x8>", {0x3950: 4}, None),
    ("bl", "      3960 <failure::ioCheck()+0x10>", LOCAL, None),
    ("bl", "      3954 <failure::ioCheck()+0x4>", LOCAL, None),
    ("call", "   401028 <failure::ioCheck()+0x8>", {}, None),
    ("jalr", "\ta5", {}, None),
    ("blr", "", {}, None),
]

# A function of ppc64el code: the call to the local entry returns to the
# instruction after it; a branch to the local entry (a tail call) and a call
# into the middle of the function are no calls to it.
DISASSEMBLY = """
0000000000003950 <failure::ioCheck()>:
    3950:\taddis   r2,r12,2
    3954:\taddi    r2,r2,-32016
    3958:\tmflr    r0

0000000000004b00 <rewrite::rewriteListings()>:
    4b30:\tmr      r3,r31
    4b34:\tbl      3958 <failure::ioCheck()+0x8>
    4b38:\tld      r9,8(r31)
    4b3c:\tbl      3960 <failure::ioCheck()+0x10>
    4b40:\tnop
    4b44:\tb       3958 <failure::ioCheck()+0x8>
    4b48:\tbl      3958 <failure::ioCheck()+0x8>

0000000000004c00 <main>:
    4c00:\tbl      3958 <failure::ioCheck()+0x8>
    4c04:\tnop
"""
CALLS = [(0x4b34, 0x4b38, "failure::ioCheck()", "rewrite::rewriteListings()"),
         (0x4c00, 0x4c04, "failure::ioCheck()", "main")]

# ELF headers (class, byte order, machine, flags), and whether their ABI
# calls a function's local entry: ppc64 ELFv2 alone.
ABIS = [
    ((64, "LSB", 21, 2), True),    # ppc64el
    ((64, "LSB", 21, 1), False),   # ppc64 ELFv1, which we do not build
    ((64, "LSB", 62, 0), False),   # x86-64
    ((64, "LSB", 183, 0), False),  # arm64
    ((32, "LSB", 40, 0x05000400), False),  # armhf
]


def main():
    sys.path.insert(0, str(Path(sys.argv[1]).resolve().parent))
    import report_places as places
    failures = 0
    for mnemonic, operands, local, expected in CASES:
        got = places.callee(operands, local) if mnemonic in places.CALLS else None
        if got != expected:
            failures += 1
            print(f"{mnemonic} {operands.strip()} with local entries {local}: {got!r}, expected {expected!r}")
    got = places.calls_in(DISASSEMBLY, ("failure::ioCheck()",), LOCAL)
    if got != CALLS:
        failures += 1
        print(f"the calls of the ppc64el disassembly: {got}, expected {CALLS}")
    import binfiles
    for (bits, order, machine, flags), expected in ABIS:
        header = binfiles.Header("ELF", bits, order, machine, flags, 0, 0, 0, "")
        if places.calls_local_entries(header) != expected:
            failures += 1
            print(f"the ELF header {bits} {order} {machine} {flags:#x}: local entries {not expected}, "
                  f"expected {expected}")
    cases = len(CASES) + 1 + len(ABIS)
    print(f"{cases - failures} of {cases} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
