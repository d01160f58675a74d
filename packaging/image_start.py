# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
"""The link address at which a program's image starts, from which its
failure reports count their offsets: the lowest address of an ELF file's
loaded segments (0 in a position-independent program), a PE file's image
base. packaging/trace-report and tests/report_places.py read it so."""

import struct


def image_start(data):
    """The start of the image of the program whose bytes are `data`; a
    ValueError says why there is none."""
    if data[:4] == b"\x7fELF":
        wide, order = data[4] == 2, "<" if data[5] == 1 else ">"
        word = order + ("Q" if wide else "I")
        phoff, = struct.unpack_from(word, data, 0x20 if wide else 0x1C)
        entry_size, count = struct.unpack_from(order + "HH", data, 0x36 if wide else 0x2A)
        loads = []
        for i in range(count):
            at = phoff + i * entry_size
            if struct.unpack_from(order + "I", data, at)[0] == 1:  # PT_LOAD
                loads.append(struct.unpack_from(word, data, at + (16 if wide else 8))[0])
        if not loads:
            raise ValueError("no loaded segment")
        return min(loads)
    if data[:2] == b"MZ":
        pe, = struct.unpack_from("<I", data, 0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        optional = pe + 24
        magic, = struct.unpack_from("<H", data, optional)
        if magic == 0x10B:
            return struct.unpack_from("<I", data, optional + 28)[0]
        if magic == 0x20B:
            return struct.unpack_from("<Q", data, optional + 24)[0]
        raise ValueError("an optional header neither PE32 nor PE32+")
    raise ValueError("neither an ELF nor a PE file")
