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


def problem(entry, place=None):
    """Why ENTRY is not registered as it must be (in PLACE, by default
    binfmt_misc's own folder), or None when it is."""
    place = PLACE if place is None else place
    shown = state(entry.name, place)
    if shown is None:
        return f"no binfmt_misc entry {entry.name} in {place}"
    wanted = {"enabled": "", "interpreter": entry.interpreter, "offset": "0", "magic": entry.magic.hex(),
              "mask": entry.mask.hex()}
    for key, value in wanted.items():
        if key not in shown or (value and shown[key] != value):
            return f"the binfmt_misc entry {entry.name} has {key} {shown.get(key)!r}, not {value or key!r}"
    if "F" not in shown.get("flags", ""):
        return f"the binfmt_misc entry {entry.name} has the flags {shown.get('flags')!r}, without F"
    return None
