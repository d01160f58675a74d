#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
"""The project has one address: the Homepage of packaging/control's source
stanza, which dpkg-gencontrol copies into the .deb's control. Each document
of DOCUMENTS names it in the part the table gives, and names no other
address of the project's (one with "listings-rewrite" in it that does not
start with the Homepage).

    project_address_test.py SOURCE_DIR CMAKE VERSION
"""

import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

# The documents that give the address to users: the file, and the manual
# page section (its .SH heading) that must name it, or None for anywhere in
# the file. A name ending in .in is a template of the Windows zip, made into
# its text by packaging/crlf.cmake as the build makes it.
DOCUMENTS = (
    ("README.md", None),
    ("doc/guide.md", None),
    ("doc/listings-rewrite.1", "REPORTING BUGS"),
    ("packaging/windows/README.txt.in", None),
)

SOURCE = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent
CMAKE = sys.argv[2] if len(sys.argv) > 2 else "cmake"
VERSION = sys.argv[3] if len(sys.argv) > 3 else "1.0.0"
del sys.argv[1:]

# An address in a text, without the punctuation that may follow it there.
ADDRESS = re.compile(r"https?://[^\s<>\"'`()\[\]]*[^\s<>\"'`()\[\].,;:!?]")


def made_text(template, bits):
    """The text that the build makes of the template, for a zip of BITS."""
    with tempfile.TemporaryDirectory() as scratch:
        out = Path(scratch) / "text"
        subprocess.run([CMAKE, f"-DIN={SOURCE / template}", f"-DOUT={out}", f"-DVERSION={VERSION}", f"-DBITS={bits}",
                        f"-DCONTROL={SOURCE / 'packaging/control'}", "-P", str(SOURCE / "packaging/crlf.cmake")],
                       check=True)
        return out.read_bytes().decode("utf-8")


def homepage():
    """The Homepage of packaging/control, given once, in its first stanza."""
    stanzas = (SOURCE / "packaging/control").read_text(encoding="utf-8").split("\n\n")
    found = [(number, line.removeprefix("Homepage:").strip())
             for number, stanza in enumerate(stanzas) for line in stanza.splitlines() if line.startswith("Homepage:")]
    if [number for number, _ in found] != [0]:
        raise AssertionError(f"packaging/control has the Homepage in its stanzas {[n for n, _ in found]}, "
                             "not once in the source stanza")
    return found[0][1]


def part_of(text, section):
    """The lines of the manual page TEXT under `.SH SECTION`, or TEXT."""
    if section is None:
        return text
    lines, inside, heading = [], False, re.compile(r'\.SH\s+"?([^"]*)"?\s*')
    for line in text.splitlines():
        found = heading.fullmatch(line)
        if found:
            inside = found[1] == section
        elif inside:
            lines.append(line)
    return "\n".join(lines)


def plain(name, text):
    """TEXT as a reader sees it: a manual page without roff's escapes of the
    hyphen and of the empty width."""
    if name.endswith((".1", ".1.in")):
        return text.replace("\\-", "-").replace("\\&", "").replace("\\%", "")
    return text


class ProjectAddress(unittest.TestCase):
    def test_the_control_gives_it_once_as_an_https_address(self):
        self.assertRegex(homepage(), r"^https://[^/\s]+/\S*$")

    def test_each_document_names_it_and_no_other(self):
        address = homepage()
        for name, section in DOCUMENTS:
            for bits in (32, 64) if name.endswith(".in") else (None,):
                with self.subTest(document=name, bits=bits):
                    text = made_text(name, bits) if bits else (SOURCE / name).read_text(encoding="utf-8")
                    text = plain(name, text)
                    self.assertTrue(address in part_of(text, section), f"{name} lacks {address}"
                                    + (f" under {section}" if section else ""))
                    others = {found for found in ADDRESS.findall(text)
                              if "listings-rewrite" in found and not found.startswith(address)}
                    self.assertEqual(others, set(), f"{name} names other addresses of the project's")


if __name__ == "__main__":
    unittest.main(verbosity=2)
