# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
"""The kernel's binfmt_misc entries that hand a foreign Linux target's
programs to its static emulator, as containers need them: the emulator is
opened when the entry is registered (flag F), so it runs in a root that
does not hold it. Each entry matches the ELF header facts of a row of
packaging/targets.toml (class, byte order, machine); rows that share them
(armhf and armel) share one entry. .ci/emulation registers them; the
release's check of the container images finds them here."""

from dataclasses import dataclass
from pathlib import Path

PLACE = Path("/proc/sys/fs/binfmt_misc")
# The entry for 32-bit x86 that .ci/emulation keeps for Wine: not opened
# at registration, and never replaced here.
WINE_ENTRY = "qemu-i386"


@dataclass(frozen=True)
class Entry:
    name: str         # the entry's name under PLACE: the emulator's, "qemu-NAME"
    magic: bytes      # the first 20 bytes of a program it takes, under MASK
    mask: bytes
    interpreter: str  # the static emulator

    def registration(self):
        """The line that registers the entry, every byte of its magic and
        mask escaped."""
        escaped = lambda data: "".join(f"\\x{byte:02x}" for byte in data)  # noqa: E731
        return f":{self.name}:M::{escaped(self.magic)}:{escaped(self.mask)}:{self.interpreter}:F"


def entry_of(target):
    """The entry for TARGET's programs: an ELF of its class and byte order,
    an executable or shared object (type 2 or 3), of its machine, whatever
    its OS ABI byte."""
    elf = target.elf
    little = elf["order"] == "LSB"
    ident = b"\x7fELF" + bytes([1 if elf["class"] == 32 else 2, 1 if little else 2, 1]) + bytes(9)
    order = "little" if little else "big"
    magic = ident + (2).to_bytes(2, order) + elf["machine"].to_bytes(2, order)
    # The type's lowest bit is not compared, which lets 2 and 3 through.
    mask = b"\xff" * 7 + bytes(9) + (b"\xfe\xff" if little else b"\xff\xfe") + b"\xff\xff"
    return Entry(target.emulator, magic, mask, f"/usr/bin/{target.emulator}-static")


def entries(rows):
    """The entries of every Linux target of ROWS that a qemu emulates, but
    the Wine one, each once; two rows of one header and two emulators are
    an error of the table."""
    found = {}
    for row in rows:
        if row.system != "linux" or not row.qemu or row.emulator == WINE_ENTRY:
            continue
        entry = entry_of(row)
        key = (entry.magic, entry.mask)
        if key in found and found[key] != entry:
            raise ValueError(f"two emulators for one ELF header: {found[key].name} and {entry.name}")
        found[key] = entry
    return list(found.values())


def state(name, place=None):
    """The registered entry NAME as binfmt_misc shows it (in PLACE, by
    default binfmt_misc's own folder), {line's first word: rest}, or None."""
    place = PLACE if place is None else place
    path = Path(place, name)
    if not path.is_file():
        return None
    shown = {}
    for line in path.read_text().splitlines():
        word, _, rest = line.partition(" ")
        shown[word.rstrip(":")] = rest
    return shown


def takes(entry, magic, mask):
    """Whether an entry of MAGIC and MASK (bytes) takes every program that
    ENTRY takes: an executable or a shared object, of OS ABI 0 (System V)
    or 3 (GNU/Linux), of ENTRY's class, byte order and machine."""
    if len(magic) != len(mask) or len(magic) > len(entry.magic):
        return False
    little = entry.magic[5] == 1
    for abi in (0, 3):
        for kind in (2, 3):
            header = bytearray(entry.magic)
            header[7] = abi
            header[16:18] = kind.to_bytes(2, "little" if little else "big")
            if any((header[at] ^ magic[at]) & mask[at] for at in range(len(magic))):
                return False
    return True


def problem(entry, place=None):
    """Why no entry named as ENTRY hands its programs to the static emulator
    that ENTRY names (in PLACE, by default binfmt_misc's own folder), or
    None when one does. Another registration of the same emulator does as
    well: enabled, with flag F, at offset 0, taking every program that ENTRY
    takes, and naming a file that is the emulator or a link to it (as the
    distribution's own entries do)."""
    place = PLACE if place is None else place
    shown = state(entry.name, place)
    if shown is None:
        return f"no binfmt_misc entry {entry.name} in {place}"
    for key in ("enabled", "interpreter", "offset", "magic"):
        if key not in shown:
            return f"the binfmt_misc entry {entry.name} is not enabled, or shows no {key}"
    if shown["offset"] != "0":
        return f"the binfmt_misc entry {entry.name} has offset {shown['offset']!r}, not '0'"
    try:
        magic = bytes.fromhex(shown["magic"])
        mask = bytes.fromhex(shown.get("mask", "ff" * len(magic)))
    except ValueError:
        return f"the binfmt_misc entry {entry.name} shows a magic or mask that is not hex"
    if not takes(entry, magic, mask):
        return (f"the binfmt_misc entry {entry.name} has magic {shown['magic']!r} and mask {shown.get('mask')!r}, "
                f"which do not take every program that {entry.magic.hex()!r} under {entry.mask.hex()!r} takes")
    if Path(shown["interpreter"]).resolve() != Path(entry.interpreter).resolve():
        return f"the binfmt_misc entry {entry.name} has interpreter {shown['interpreter']!r}, not {entry.interpreter!r}"
    if "F" not in shown.get("flags", ""):
        return f"the binfmt_misc entry {entry.name} has the flags {shown.get('flags')!r}, without F"
    return None
