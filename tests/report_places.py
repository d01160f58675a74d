#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
"""Where each place of the tool that a failure report can name lies in a
built program, read from the program's own disassembly and line table, not
from the tool.

A report names the return point of a call: the instruction right after the
call to the I/O check that found the failure, or after the call through
which an allocation failed. For each place asked for, this prints the
report's 8 digits that name it (the return point's offset from the start of
the program's image: an ELF file's first loaded segment, a PE file's image
base, as the linker laid them out), the return point's link address, the
source line of the call and the function that holds it:

    PLACE DIGITS ADDRESS FILE:LINE FUNCTION

A place is found by its source line, not by its function, which the
compiler may inline into another: the call to the place's callee whose line
(addr2line on the call instruction) is the place's line of text, below the
code lines given. A place whose call the compiler made twice has a line for
each; one that is not found fails the run, as does a program without line
information.

Usage: report_places.py --objdump OBJDUMP --addr2line ADDR2LINE --source DIR PROGRAM [PLACE...]
       (every place when none is named)
"""

import argparse
import re
import subprocess
import sys
from pathlib import Path

# The program's header and symbol table, as packaging/trace-report reads them.
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "packaging"))
import binfiles  # noqa: E402
import targets  # noqa: E402

# Each place: the function called there (the start of its name as objdump
# spells it, demangled), the source file, the line of the call, and the code
# lines right before it, the nearer first (comments and blank lines skipped).
CHECK = "failure::ioCheck()"
RESIZE = "failure::resizeBlock("
LOOP = "rewrite/rewrite.cpp"
READER = "linefile/line_reader.cpp"
PLACES = {
    # The check after each step of the rewrite loop, in the order of the steps.
    "check-open-input": (CHECK, LOOP, "ioCheck();", ["input.open();"]),
    "check-create-output": (CHECK, LOOP, "ioCheck();", ["output.create();"]),
    "check-read-line": (CHECK, LOOP, "ioCheck();", ["linefile::Line line = input.readLine();"]),
    # Two places write a Line: one for a Line without the display-name
    # marker, one for a display-name Line whose previous Line has no channel
    # marker.
    "check-write-line": (CHECK, LOOP, "ioCheck();", ["output.writeLine(line);", "if (!markers.displayName) {"]),
    "check-write-display-name": (CHECK, LOOP, "ioCheck();",
                                 ["output.writeLine(line);", "} else if (!previousHasChannel) {"]),
    "check-at-end": (CHECK, LOOP, "ioCheck();", ["end = input.atEnd();"]),
    "check-close-input": (CHECK, LOOP, "ioCheck();", ["input.close();"]),
    "check-close-output": (CHECK, LOOP, "ioCheck();", ["output.close();"]),
    # Memory that runs out: for the read block when the input is opened, and
    # for a Line that grows.
    "block-allocation": (RESIZE, READER,
                         "memory_ = static_cast<char*>(failure::resizeBlock(nullptr, blockSize_ + scanOverrun + "
                         "blockAlignment));", []),
    "line-growth": (RESIZE, READER, "line_ = static_cast<char*>(failure::resizeBlock(line_, needed));", []),
    # Memory that runs out while start-up makes the EOutOfMemory instance:
    # the fallback report prints this one's absolute address.
    "startup": ("failure::(anonymous namespace)::makeOutOfMemory(", "failure/report.cpp",
                "makeOutOfMemory(allocate);", []),
}

# The mnemonics of a call that returns to the next instruction: x86, ARM and
# AArch64, s390x, RISC-V, POWER. (A jump to the callee is a tail call, which
# returns elsewhere: never a place.)
CALLS = {"call", "calll", "callq", "bl", "blx", "brasl", "bras", "jal", "jalr"}

INSTRUCTION = re.compile(r"^\s*([0-9a-f]+):\t(\S+)(.*)$")
FUNCTION = re.compile(r"^[0-9a-f]+ <(.*)>:$")
TARGET = re.compile(r"(?:^|[\s,])([0-9a-f]+) <(.*)>\s*$")


def run(command):
    done = subprocess.run(command, capture_output=True, text=True, errors="replace")
    if done.returncode != 0:
        sys.exit(f"{command[0]} failed ({done.returncode}): {done.stderr.strip()}")
    return done.stdout


def callee(operands, local_entries):
    """The function that a call's operands, as objdump writes them, name:
    "<f>", or "<f+0xN>" where N is f's local entry offset (`local_entries`
    by function address, see binfiles.local_entries), the entry that a
    ppc64 ELFv2 call from the same program goes to. None for a call into
    the middle of a function or one without a target."""
    target = TARGET.search(operands)
    if not target:
        return None
    name, plus, offset = target[2].rpartition("+0x")
    if not plus:
        return target[2]
    try:
        offset = int(offset, 16)
    except ValueError:
        return None
    if local_entries.get(int(target[1], 16) - offset) == offset:
        return name
    return None


def calls_local_entries(header):
    """Whether the targets whose programs have this ELF header call a
    function's local entry point (a PE program never does)."""
    return header.kind == "ELF" and any(
        row.local_entry for row in targets.targets()
        if row.elf == {"class": header.bits, "order": header.order, "machine": header.machine, "flags": header.flags})


def calls_in(disassembly, callees, local_entries):
    """Each call in the disassembly (objdump -d -C --no-show-raw-insn) to a
    function whose name begins with one of `callees`: (the call's address,
    the return point, the callee's name, the function holding the call)."""
    found, function, pending = [], "", None
    for line in disassembly.splitlines():
        header = FUNCTION.match(line)
        if header:
            function, pending = header[1], None
            continue
        instruction = INSTRUCTION.match(line)
        if not instruction:
            continue
        address = int(instruction[1], 16)
        if pending is not None:
            found.append((pending[0], address, pending[1], function))
            pending = None
        called = callee(instruction[3], local_entries) if instruction[2] in CALLS else None
        if called is not None and called.startswith(callees):
            pending = (address, called)
    return found


def call_lines(addr2line, program, addresses):
    """file:line of each address, from the program's line table; "" where
    it has none."""
    if not addresses:
        return []
    out = run([addr2line, "-e", program] + [hex(a) for a in addresses]).splitlines()
    if len(out) != len(addresses):
        sys.exit(f"{addr2line} gave {len(out)} lines for {len(addresses)} addresses")
    lines = []
    for line in out:
        line = line.split(" (discriminator")[0].strip()
        file, _, number = line.rpartition(":")
        lines.append(f"{file}:{number}" if file and not file.startswith("??") and number.isdigit() and number != "0"
                     else "")
    return lines


def code_lines(path):
    return [line.strip() for line in Path(path).read_text(encoding="utf-8").splitlines()]


def is_place(source_lines, number, text, before):
    """Whether line `number` (from 1) of a file is `text` below the code
    lines `before`, the nearer first."""
    if not 1 <= number <= len(source_lines) or source_lines[number - 1] != text:
        return False
    above = [line for line in reversed(source_lines[:number - 1]) if line and not line.startswith("//")]
    return above[:len(before)] == before


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--objdump", default="objdump")
    parser.add_argument("--addr2line", default="addr2line")
    parser.add_argument("--source", required=True, type=Path)
    parser.add_argument("program")
    parser.add_argument("places", nargs="*")
    args = parser.parse_args()
    wanted = args.places or list(PLACES)
    for name in wanted:
        if name not in PLACES:
            sys.exit(f"no place {name}: one of {', '.join(PLACES)}")

    data = Path(args.program).read_bytes()
    try:
        header = binfiles.read(data)
        # Only where the target's ABI calls a function past its address
        # (packaging/targets.toml, local_entry) is such a call one to it.
        local_entries = binfiles.local_entries(data) if calls_local_entries(header) else {}
    except binfiles.NotAProgram as error:
        sys.exit(f"{args.program}: {error}")
    start = header.image_start
    callees = tuple(sorted({PLACES[name][0] for name in wanted}))
    disassembly = run([args.objdump, "-d", "-C", "--no-show-raw-insn", args.program])
    calls = calls_in(disassembly, callees, local_entries)
    lines = call_lines(args.addr2line, args.program, [call for call, _, _, _ in calls])
    if calls and not any(lines):
        sys.exit(f"{args.program}: no line information (built without -g?)")
    sources = {}
    failed = False
    for name in wanted:
        callee, file, text, before = PLACES[name]
        if file not in sources:
            sources[file] = code_lines(args.source / file)
        matches = []
        for (call, back, called, function), where in zip(calls, lines):
            path, _, number = where.rpartition(":")
            if (called.startswith(callee) and path.endswith("/" + file) and
                    is_place(sources[file], int(number or 0), text, before)):
                matches.append((back, where, function))
        if not matches:
            print(f"{args.program}: no call to {callee} at {text} in {file}", file=sys.stderr)
            failed = True
        for back, where, function in matches:
            print(f"{name} {(back - start) & 0xFFFFFFFF:08X} {back:x} {file}:{where.rpartition(':')[2]} {function}")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
