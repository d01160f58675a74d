#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
"""Holds packaging/binfiles.py to the binutils: the header of each program
the build has, as readelf -h, -l, -n and --syms read an ELF one (class,
byte order, machine, flags, the lowest loaded address, the build id, the
local entry offsets) and objdump -f and -p a PE one (machine, magic, time
stamp, image base, the CodeView signature), also through its command line.
And to literal bytes: a big-endian ELF header of each class made by hand,
and files that are cut short or are no program, which it refuses.

Usage: binfiles_test.py BINFILES READELF PROGRAM [OBJDUMP EXE...]
"""

import os
import re
import subprocess
import sys
import time
from pathlib import Path

# What readelf -h writes for each machine of the targets (e_machine).
ELF_MACHINES = {"Advanced Micro Devices X86-64": 62, "Intel 80386": 3, "AArch64": 183, "ARM": 40,
                "IBM S/390": 22, "RISC-V": 243, "PowerPC64": 21}
# What objdump -f writes for each PE machine.
PE_MACHINES = {"pei-x86-64": 0x8664, "pei-i386": 0x14C}


def fields(*words):
    return bytes.fromhex("".join(words))


# An ELF32 MSB header made by hand: MIPS (8), flags 0x70001007, one loaded
# segment at 0x400000, no sections.
ELF32_MSB = fields(
    "7f454c46 01 02 01 00 0000000000000000",  # magic, ELFCLASS32, ELFDATA2MSB, version
    "0002 0008 00000001 00400100",            # e_type, e_machine, e_version, e_entry
    "00000034 00000000 70001007",             # e_phoff, e_shoff, e_flags
    "0034 0020 0001 0028 0000 0000",          # e_ehsize, e_phentsize, e_phnum, e_shentsize, e_shnum, e_shstrndx
    "00000001 00000000 00400000 00400000",    # PT_LOAD: p_offset, p_vaddr, p_paddr
    "00000100 00000100 00000005 00010000",    # p_filesz, p_memsz, p_flags, p_align
)

# An ELF64 MSB header made by hand: s390x (22), two loaded segments, the
# lower second, and a section of notes with a GNU build id.
ELF64_MSB = fields(
    "7f454c46 02 02 01 00 0000000000000000",  # magic, ELFCLASS64, ELFDATA2MSB, version
    "0003 0016 00000001 0000000000001000",    # e_type, e_machine, e_version, e_entry
    "0000000000000040 00000000000000c8",      # e_phoff, e_shoff
    "00000000 0040 0038 0002 0040 0002 0000",  # e_flags, e_ehsize, e_phentsize, e_phnum, ...
    "00000001 00000005 0000000000000000",     # PT_LOAD, p_flags, p_offset
    "0000000001000000 0000000001000000",      # p_vaddr, p_paddr
    "0000000000000100 0000000000000100 0000000000001000",  # p_filesz, p_memsz, p_align
    "00000001 00000006 0000000000000000",     # PT_LOAD, p_flags, p_offset
    "0000000000800000 0000000000800000",      # p_vaddr, p_paddr
    "0000000000000100 0000000000000100 0000000000001000",  # p_filesz, p_memsz, p_align
    "00000004 00000008 00000003 474e5500",    # at 0xb0: a note, name "GNU", type 3
    "0123456789abcdef",                       # its description: the build id
    "00" * 64,                                # at 0xc8: section 0
    "00000000 00000007 0000000000000002",     # SHT_NOTE, SHF_ALLOC
    "0000000000000000 00000000000000b0",      # sh_addr, sh_offset
    "0000000000000018 00000000 00000000",     # sh_size, sh_link, sh_info
    "0000000000000004 0000000000000000",      # sh_addralign, sh_entsize
)

# Bytes, and the header's fields expected (kind, bits, order, machine,
# flags, image_start, build_id), or None where it must be refused.
LITERAL = [
    ("ELF32 MSB by hand", ELF32_MSB, ("ELF", 32, "MSB", 8, 0x70001007, 0x400000, "")),
    ("ELF64 MSB by hand", ELF64_MSB, ("ELF", 64, "MSB", 22, 0, 0x800000, "0123456789abcdef")),
    ("ELF64 cut short in its header", ELF64_MSB[:40], None),
    ("ELF64 cut short in its segments", ELF64_MSB[:0x90], None),
    ("ELF of class 3", b"\x7fELF\x03" + ELF64_MSB[5:], None),
    ("a shell script", b"#!/bin/sh\necho Listings.xml\n", None),
    ("an empty file", b"", None),
    ("MZ without a PE signature", b"MZ" + bytes(58) + b"\x40\0\0\0" + b"NE\0\0" + bytes(60), None),
    ("MZ cut short", b"MZ" + bytes(10), None),
]


def run(command):
    environment = dict(os.environ, LC_ALL="C", TZ="UTC")
    return subprocess.run(command, capture_output=True, text=True, check=True, env=environment).stdout


def one(pattern, text, what):
    found = re.search(pattern, text, re.MULTILINE)
    if not found:
        raise AssertionError(f"no {what} in the binutils' output")
    return found[1]


def from_readelf(readelf, path):
    """(kind, bits, order, machine, flags, image_start, build_id) and the
    local entries, as readelf reads them."""
    header = run([readelf, "-h", "--wide", path])
    bits = {"ELF32": 32, "ELF64": 64}[one(r"^\s*Class:\s+(\S+)", header, "class")]
    order = {"little": "LSB", "big": "MSB"}[one(r"^\s*Data:.*, (\w+) endian", header, "byte order")]
    machine = ELF_MACHINES[one(r"^\s*Machine:\s+(.*?)\s*$", header, "machine")]
    flags = int(one(r"^\s*Flags:\s+(0x[0-9a-f]+)", header, "flags"), 16)
    loads = re.findall(r"^\s*LOAD\s+0x[0-9a-f]+\s+(0x[0-9a-f]+)", run([readelf, "-l", "--wide", path]),
                       re.MULTILINE)
    notes = re.search(r"Build ID: ([0-9a-f]+)", run([readelf, "-n", "--wide", path]))
    local, table = {}, ""
    for line in run([readelf, "--syms", "--wide", path]).splitlines():
        if line.startswith("Symbol table"):
            table = line
        entry = re.match(r"^\s*\d+:\s+([0-9a-f]+)\s+\S+\s+FUNC\s.*\[<localentry>: (\d+)\]\s+(\S+)", line)
        if ".symtab" in table and entry and entry[3] != "UND":
            local[int(entry[1], 16)] = int(entry[2])
    return ("ELF", bits, order, machine, flags, min(int(a, 16) for a in loads), notes[1] if notes else ""), local


def from_objdump(objdump, path):
    """(kind, bits, order, machine, magic, timestamp, image_start,
    build_id), as objdump reads them."""
    machine = PE_MACHINES[one(r"file format (\S+)", run([objdump, "-f", path]), "file format")]
    headers = run([objdump, "-p", path])
    magic = int(one(r"^Magic\s+([0-9a-f]+)", headers, "magic"), 16)
    stamp = one(r"^Time/Date\s+(.*?)\s*$", headers, "time stamp")
    base = int(one(r"^ImageBase\s+([0-9a-f]+)", headers, "image base"), 16)
    signature = re.search(r"RSDS signature ([0-9a-f]+)", headers)
    return ("PE", {0x10B: 32, 0x20B: 64}[magic], "LSB", machine, magic, stamp, base,
            signature[1] if signature else "")


def main():
    sys.path.insert(0, str(Path(sys.argv[1]).resolve().parent))
    import binfiles
    readelf, program = sys.argv[2], sys.argv[3]
    objdump, windows = (sys.argv[4], sys.argv[5:]) if len(sys.argv) > 4 else (None, [])
    failures, cases = 0, 0

    def check(what, got, expected):
        nonlocal failures, cases
        cases += 1
        if got != expected:
            failures += 1
            print(f"{what}: binfiles reads {got}, expected {expected}")

    expected, local = from_readelf(readelf, program)
    data = open(program, "rb").read()
    h = binfiles.read(data)
    check(program, (h.kind, h.bits, h.order, h.machine, h.flags, h.image_start, h.build_id), expected)
    check(f"{program}'s local entries", binfiles.local_entries(data), local)
    # The command line that the CMake scripts of the release call.
    for field, path, expected in (("build_id", program, (0, expected[6] + "\n")),
                                  ("machine", program, (0, f"{expected[3]}\n")),
                                  ("kind", sys.argv[0], (1, ""))):
        done = subprocess.run([sys.executable, sys.argv[1], field, path], capture_output=True, text=True)
        check(f"binfiles.py {field} {path}", (done.returncode, done.stdout), expected)
    for exe in windows:
        h = binfiles.read_file(exe)
        check(exe, (h.kind, h.bits, h.order, h.machine, h.magic, time.asctime(time.gmtime(h.timestamp)),
                    h.image_start, h.build_id), from_objdump(objdump, exe))
    for what, data, expected in LITERAL:
        try:
            h = binfiles.read(data)
            got = (h.kind, h.bits, h.order, h.machine, h.flags, h.image_start, h.build_id)
        except binfiles.NotAProgram as error:
            got = None
            reason = str(error)
        check(what, got, expected)
        if got is None and not reason:
            check(f"{what}: the reason", reason, "a reason")
    print(f"{cases - failures} of {cases} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
