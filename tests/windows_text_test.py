#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
"""The Windows zip's README.txt, as the build makes it from
packaging/windows/README.txt.in for each zip: plain text of lines of at
most 78 characters, each ending with CR LF, no Markdown, the zip's version
and bits filled in, and, under READ A FAILURE, an entry for each message
that a run can end with, and for no other. Under WARNINGS it warns that a
double-click opens a window that closes before the report can be read, and
that SmartScreen may stop the program, which is unsigned.

    windows_text_test.py SOURCE_DIR CMAKE VERSION
"""

import re
import unittest

from project_address_test import VERSION, made_text

TEMPLATE = "packaging/windows/README.txt.in"
# The second line of every report that a Windows run can print, as the tool
# prints them ("I/O error N." stands for the codes that have no message).
MESSAGES = {"File not found.", "Invalid filename.", "Too many open files.", "File access denied.", "Out of memory.",
            "I/O error 32.", "I/O error 112.", "I/O error N."}
# The headings of the text: capitals, underlined with hyphens.
HEADING = re.compile(r"^([A-Z][A-Z ?]*)\r\n-+\r$", re.MULTILINE)


def section(text, heading):
    """The lines of TEXT under HEADING, up to the next heading."""
    headings = list(HEADING.finditer(text))
    for number, found in enumerate(headings):
        if found[1] == heading:
            end = headings[number + 1].start() if number + 1 < len(headings) else len(text)
            return text[found.end():end].split("\r\n")
    raise AssertionError(f"no heading {heading}")


class WindowsText(unittest.TestCase):
    def test_is_plain_text_with_cr_lf_and_short_lines(self):
        for bits in (32, 64):
            text = made_text(TEMPLATE, bits)
            with self.subTest(bits=bits):
                self.assertTrue(text.endswith("\r\n"))
                lines = text.removesuffix("\r\n").split("\r\n")
                self.assertEqual([line for line in lines if "\n" in line or "\r" in line], [], "a bare LF or CR")
                self.assertEqual([line for line in lines if len(line) > 78], [], "lines of over 78 characters")
                # Markdown: a link, code in backquotes, a heading of hashes, bold.
                self.assertEqual([line for line in lines if re.search(r"\]\(|`|^#|\*\*|__", line)], [], "Markdown")
                self.assertEqual([line for line in lines if re.search(r"@[A-Za-z_]+@", line)], [], "a placeholder")
                self.assertTrue(lines[0].startswith(f"listings-rewrite {VERSION} for Windows, {bits}-bit"))
                for shown in (f"listings-rewrite-{VERSION}-win{bits}.zip",
                              f"\\listings-rewrite-{VERSION}-win{bits}\\listings-rewrite.exe"):
                    self.assertIn(shown, text)

    def test_lists_each_message_of_the_tool(self):
        # An entry is a message two spaces in, its explanation four spaces in.
        lines = section(made_text(TEMPLATE, 64), "READ A FAILURE")
        listed = [line[2:] for line, after in zip(lines, lines[1:])
                  if re.match(r"  \S", line) and re.match(r"    \S", after)]
        self.assertEqual(sorted(listed), sorted(MESSAGES))

    def test_warns_of_the_double_click_and_the_unsigned_program(self):
        lines = section(made_text(TEMPLATE, 64), "WARNINGS")
        paragraphs = [" ".join(paragraph.split()).lower() for paragraph in "\n".join(lines).split("\n\n")]
        for words in (("double-click", "window", "closes", "before you can read its report"),
                      ("smartscreen", "unsigned")):
            with self.subTest(warning=words[0]):
                self.assertEqual(len([text for text in paragraphs if all(word in text for word in words)]), 1,
                                 f"not one paragraph of WARNINGS with each of {words}")


if __name__ == "__main__":
    unittest.main(verbosity=2)
