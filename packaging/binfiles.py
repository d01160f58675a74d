#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
"""The one reader of the headers of the project's programs and symbol
files, ELF and PE: what kind of file, for which processor, its build id and
the address at which its image starts, from which the failure reports count
their offsets. The release, packaging/trace-report, tests/report_places.py
and the Windows checks read programs through it; readelf and objdump stay
the independent source where a test needs one.

As a command, for the CMake scripts of the release:

    packaging/binfiles.py FIELD FILE
        one field of FILE's header (kind, bits, order, machine, flags,
        magic, timestamp, image_start, build_id), numbers in decimal;
        fails, saying why, when FILE is no program or has no build id
"""

import struct
import sys
from dataclasses import dataclass


class NotAProgram(ValueError):
    """The bytes are no ELF or PE file this reader can read; says why."""


@dataclass(frozen=True)
class Header:
    kind: str            # "ELF" or "PE"
    bits: int            # 32 or 64
    order: str           # "LSB" or "MSB" (PE files are always "LSB")
    machine: int         # ELF e_machine, PE Machine
    flags: int           # ELF e_flags; 0 in a PE file
    magic: int           # PE optional header's magic (0x10B, 0x20B); 0 in an ELF file
    timestamp: int       # PE TimeDateStamp; 0 in an ELF file
    image_start: int     # the lowest loaded address (ELF), the image base (PE)
    build_id: str        # ELF GNU build id, PE CodeView GUID as objdump writes it; "" if none

    def elf_row(self):
        """The header as packaging/targets.toml's `elf` writes it."""
        return {"class": self.bits, "order": self.order, "machine": self.machine, "flags": self.flags}

    def pe_row(self):
        """The header as packaging/targets.toml's `pe` writes it."""
        return {"machine": self.machine, "magic": self.magic}


def _unpack(layout, data, at):
    try:
        return struct.unpack_from(layout, data, at)
    except struct.error:
        raise NotAProgram(f"cut short: no room at {at:#x} for its header") from None


def _sections(data, wide, order, kind):
    """The file offset, size and entry size of each section of an ELF
    file's section table whose type is KIND (sh_type)."""
    word = order + ("Q" if wide else "I")
    shoff, = _unpack(word, data, 0x28 if wide else 0x20)
    sh_size, sh_count = _unpack(order + "HH", data, 0x3A if wide else 0x2E)
    for i in range(sh_count):
        at = shoff + i * sh_size
        if _unpack(order + "I", data, at + 4)[0] == kind:
            yield (_unpack(word, data, at + (24 if wide else 16))[0], _unpack(word, data, at + (32 if wide else 20))[0],
                   _unpack(word, data, at + (56 if wide else 36))[0])


def _elf(data):
    if len(data) < 52 or data[4] not in (1, 2) or data[5] not in (1, 2):
        raise NotAProgram("an ELF file of no known class or byte order")
    wide, order = data[4] == 2, "<" if data[5] == 1 else ">"
    word = order + ("Q" if wide else "I")
    machine, = _unpack(order + "H", data, 18)
    flags, = _unpack(order + "I", data, 0x30 if wide else 0x24)
    phoff, = _unpack(word, data, 0x20 if wide else 0x1C)
    ph_size, ph_count = _unpack(order + "HH", data, 0x36 if wide else 0x2A)
    loads = []
    for i in range(ph_count):
        at = phoff + i * ph_size
        if _unpack(order + "I", data, at)[0] == 1:  # PT_LOAD
            loads.append(_unpack(word, data, at + (16 if wide else 8))[0])
    if not loads:
        raise NotAProgram("no loaded segment")
    build_id = ""
    # The build id: the GNU note of type 3, in a section of notes (SHT_NOTE).
    for offset, size, _ in _sections(data, wide, order, 7):
        note = offset
        while note + 12 <= offset + size:
            name_size, desc_size, kind = _unpack(order + "III", data, note)
            name_at = note + 12
            desc_at = name_at + (name_size + 3) // 4 * 4
            if kind == 3 and data[name_at:name_at + name_size] == b"GNU\0":
                build_id = data[desc_at:desc_at + desc_size].hex()
            note = desc_at + (desc_size + 3) // 4 * 4
    return Header("ELF", 64 if wide else 32, "LSB" if order == "<" else "MSB", machine, flags, 0, 0,
                  min(loads), build_id)


def _pe(data):
    pe, = _unpack("<I", data, 0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        raise NotAProgram("no PE signature")
    machine, sections, timestamp = _unpack("<HHI", data, pe + 4)
    optional_size, = _unpack("<H", data, pe + 20)
    optional = pe + 24
    magic, = _unpack("<H", data, optional)
    if magic == 0x10B:
        bits, base = 32, _unpack("<I", data, optional + 28)[0]
        directories = optional + 96
    elif magic == 0x20B:
        bits, base = 64, _unpack("<Q", data, optional + 24)[0]
        directories = optional + 112
    else:
        raise NotAProgram("an optional header neither PE32 nor PE32+")
    build_id = ""
    # The CodeView record ("RSDS") of the debug directory (data directory 6).
    count, = _unpack("<I", data, directories - 4)
    if count > 6:
        rva, size = _unpack("<II", data, directories + 6 * 8)
        where = None
        for i in range(sections):
            at = optional + optional_size + i * 40
            virtual_size, address, raw_size, raw = _unpack("<IIII", data, at + 8)
            if address <= rva < address + max(virtual_size, raw_size):
                where = rva - address + raw
        if rva and where is not None:
            for entry in range(size // 28):
                kind, _, _, pointer = _unpack("<IIII", data, where + entry * 28 + 12)
                if kind == 2 and data[pointer:pointer + 4] == b"RSDS":
                    guid = data[pointer + 4:pointer + 20]
                    build_id = (guid[3::-1] + guid[5:3:-1] + guid[7:5:-1] + guid[8:]).hex()
    return Header("PE", bits, "LSB", machine, 0, magic, timestamp, base, build_id)


def read(data):
    """The header of the program or symbol file whose bytes are `data`."""
    if data[:4] == b"\x7fELF":
        return _elf(data)
    if data[:2] == b"MZ":
        return _pe(data)
    raise NotAProgram("neither an ELF nor a PE file")


def local_entries(data):
    """The local entry offset of each function of an ELF file's symbol
    table (.symtab) that has one, by the function's address: ppc64 ELFv2
    keeps it in bits 5-7 of st_other, and a call from the same module goes
    that many bytes past the function's address. Empty for a file with no
    symbol table."""
    header = read(data)
    if header.kind != "ELF":
        return {}
    wide, order = header.bits == 64, "<" if header.order == "LSB" else ">"
    found = {}
    for offset, size, entry in _sections(data, wide, order, 2):  # SHT_SYMTAB
        for symbol in range(offset, offset + size - entry + 1, entry or 1):
            if wide:
                info, other, section, value = _unpack(order + "BBHQ", data, symbol + 4)
            else:
                value, _, info, other, section = _unpack(order + "IIBBH", data, symbol + 4)
            local = ((1 << (other >> 5)) >> 2) << 2
            if info & 0xF == 2 and section != 0 and local:  # STT_FUNC, defined
                found[value] = local
    return found


def read_file(path):
    """The header of the file at `path`; NotAProgram names the file."""
    with open(path, "rb") as file:
        data = file.read()
    try:
        return read(data)
    except NotAProgram as error:
        raise NotAProgram(f"{path}: {error}") from None


FIELDS = ("kind", "bits", "order", "machine", "flags", "magic", "timestamp", "image_start", "build_id")


def main(argv):
    if len(argv) != 2 or argv[0] not in FIELDS:
        print(f"usage: binfiles.py {{{','.join(FIELDS)}}} FILE", file=sys.stderr)
        return 2
    field, path = argv
    try:
        value = getattr(read_file(path), field)
    except (OSError, NotAProgram) as error:
        print(f"binfiles: {error}", file=sys.stderr)
        return 1
    if value == "":
        print(f"binfiles: {path}: no {field}", file=sys.stderr)
        return 1
    print(value)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
