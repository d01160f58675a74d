#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
"""How packaging/trace-report reads the functions out of readelf's symbol
table (readelf --syms --wide --demangle), on literal lines of each
processor's: the start, the size and the whole demangled name of each
function, whatever readelf writes of st_other after the visibility (the
"[<localentry>: 8]" of ppc64 ELFv2, the "[VARIANT_PCS]" of AArch64), and
nothing of the lines that are no function's; and which binutils it takes
for a program's machine.

Usage: trace_report_test.py TRACE_REPORT
"""

import runpy
import sys
from types import SimpleNamespace

SYMBOLS = """
Symbol table '.symtab' contains 98 entries:
   Num:    Value          Size Type    Bind   Vis      Ndx Name
     0: 0000000000000000     0 NOTYPE  LOCAL  DEFAULT  UND 
    20: 0000000000000000     0 FUNC    GLOBAL DEFAULT [<localentry>: 8]   UND __libc_start_main@GLIBC_2.34 (6)
    64: 0000000000003b60   544 FUNC    LOCAL  DEFAULT [<localentry>: 8]    12 rewrite::MarkerIndex::blockRead(char const*, unsigned long)
    70: 0000000000004990  5284 FUNC    LOCAL  DEFAULT [<localentry>: 8]    12 rewrite::rewriteListings()
    71: 00000000000021a0    64 FUNC    GLOBAL DEFAULT   12 main
    72: 0000000000401136    94 FUNC    GLOBAL DEFAULT   16 linefile::LineReader::growLine(unsigned long)
    73: 0000000000402000 0x1e240 FUNC    GLOBAL DEFAULT   16 big
    74: 0000000000400560    48 FUNC    GLOBAL DEFAULT [VARIANT_PCS]    13 scan
    75: 0000000000404010     8 OBJECT  GLOBAL DEFAULT   25 failure::report
    45: 00010451    36 FUNC    GLOBAL DEFAULT   13 failure::ioCheck()
    46: 00010480    12 FUNC    LOCAL  HIDDEN [<other>: 0x80]   13 hidden
"""

FUNCTIONS = [
    (0x0, 0, "__libc_start_main@GLIBC_2.34 (6)"),
    (0x3b60, 544, "rewrite::MarkerIndex::blockRead(char const*, unsigned long)"),
    (0x4990, 5284, "rewrite::rewriteListings()"),
    (0x21a0, 64, "main"),
    (0x401136, 94, "linefile::LineReader::growLine(unsigned long)"),
    (0x402000, 0x1e240, "big"),
    (0x400560, 48, "scan"),
    (0x10451, 36, "failure::ioCheck()"),
    (0x10480, 12, "hidden"),
]

# A program's machine, the binutils prefixes that read it, in order.
TOOLS = [
    (("ELF", 21), ["powerpc64le-linux-gnu-"]),
    (("ELF", 40), ["arm-linux-gnueabihf-", "arm-linux-gnueabi-"]),
    (("ELF", 62), ["x86_64-linux-gnu-"]),
    (("PE", 0x14C), ["i686-w64-mingw32-"]),
]


def main():
    # The script's functions, without running it as a command.
    trace = SimpleNamespace(**runpy.run_path(sys.argv[1]))
    failures = 0
    got = trace.functions(SYMBOLS)
    if got != FUNCTIONS:
        failures += 1
        print("the functions of the symbol lines:")
        for line in sorted(set(got) ^ set(FUNCTIONS)):
            print(f"  {'wrongly read' if line in got else 'missed'}: {line}")
    prefixes = trace.tool_prefixes()
    for machine, expected in TOOLS:
        if prefixes.get(machine) != expected:
            failures += 1
            print(f"the binutils of {machine}: {prefixes.get(machine)}, expected {expected}")
    print(f"{1 + len(TOOLS) - failures} of {1 + len(TOOLS)} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
