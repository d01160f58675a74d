#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
"""Holds .ci/check-links to a table of small Markdown files: each good link
passes, and each broken one (a missing file, a heading that is not there,
in the same file or another) fails and is named. A file that is not UTF-8
fails with a message naming it, never a traceback.

Usage: check_links_test.py SOURCE_DIR
"""

import subprocess
import sys
import tempfile
from pathlib import Path

CHECK = Path(sys.argv[1]).resolve() / ".ci" / "check-links"

GUIDE = """\ufeff# The guide

## Install

## Running it: the `--output` option

## Install

### Does it fit your file?

## Closed heading ##

## The snake_case name, _its_ value and `__init__`

## An _emphasised_ word, a __strong__ one and a *starred* one

## See [the notes](notes.txt) and [the list][l]

## H<sub>2</sub>O, fish &amp; chips

## Über uns, in m²

## The ` x ` span and `[a](b)`

Setext title
============

Second setext
-------------

```
## Hidden
```

~~~
```
## Install
~~~
"""

# The files beside doc/a.md, by name.
FILES = {
    "guide.md": GUIDE.encode(),
    "notes.txt": b"notes\n",
    "two words.md": b"# A heading\n",
    "bad.md": b"# Caf\xe9\n",
}

# (case, the text of doc/a.md, None when it passes or what the failure names)
CASES = [
    ("a file", "[g](guide.md)", None),
    ("a heading of another file", "[g](guide.md#install)", None),
    ("the second heading of one anchor", "[g](guide.md#install-1)", None),
    ("a heading with code and a colon", "[g](guide.md#running-it-the---output-option)", None),
    ("a heading with a question mark", "[g](guide.md#does-it-fit-your-file)", None),
    ("a heading of the same file", "## Its part\n\n[p](#its-part)", None),
    ("a link from the root", "[r](/doc/guide.md#install)", None),
    ("a reference definition", "[g]: guide.md#install\n\nsee [g]", None),
    ("a folder", "[d](../doc)", None),
    ("a link with a scheme, and a good one", "[w](https://example.org/x#y) [g](guide.md)", None),
    ("a missing file", "[m](missing.md)", "missing.md: no such file"),
    ("a heading not there", "[g](guide.md#installing)", "no heading whose anchor is #installing"),
    ("a third heading of one anchor", "[g](guide.md#install-2)", "#install-2"),
    ("a heading of the same file not there", "## Its part\n\n[p](#its-parts)", "#its-parts"),
    ("a heading of the guide asked of this file", "[p](#install)", "#install"),
    ("a broken reference definition", "[g]: guide.md#nothing\n", "#nothing"),
    ("a link in a fenced block, and a good one", "```\n[m](missing.md)\n```\n[g](guide.md)", None),
    ("a link in a code span, and a good one", "`[m](missing.md)` [g](guide.md)", None),
    ("no link at all", "no link here", "no relative link found"),
    # Anchors.
    ("the first heading, after a byte order mark", "[g](guide.md#the-guide)", None),
    ("a heading with closing #s", "[g](guide.md#closed-heading)", None),
    ("underscores of a word and of code", "[g](guide.md#the-snake_case-name-its-value-and-__init__)", None),
    ("emphasis marks", "[g](guide.md#an-emphasised-word-a-strong-one-and-a-starred-one)", None),
    ("link marks", "[g](guide.md#see-the-notes-and-the-list)", None),
    ("HTML tags and a character reference", "[g](guide.md#h2o-fish--chips)", None),
    ("letters beyond ASCII, without ²", "[g](guide.md#über-uns-in-m)", None),
    ("letters beyond ASCII, with ²", "[g](guide.md#über-uns-in-m²)", "#über-uns-in-m²"),
    ("a percent-encoded anchor", "[g](guide.md#%C3%BCber-uns-in-m)", None),
    ("code spans keep their text", "[g](guide.md#the-x-span-and-ab)", None),
    ("underlined headings", "[g](guide.md#setext-title) [s](guide.md#second-setext)", None),
    ("a heading in a fenced block", "[g](guide.md#hidden)", "#hidden"),
    ("an anchor in a link from the root", "[r](/doc/guide.md#nothing)", "#nothing"),
    # Fences.
    ("a link in a ~~~ block, and a good one", "~~~\n[m](missing.md)\n~~~\n[g](guide.md)", None),
    ("a ~~~ block showing a ``` line", "~~~\n```\n~~~\n[m](missing.md)", "missing.md: no such file"),
    ("a shorter fence inside", "````\n```\n[m](missing.md)\n````\n[g](guide.md)", None),
    ("a fence line with more on it inside", "```\n``` more\n[m](missing.md)\n```\n[g](guide.md)", None),
    ("a fenced block of a list item", "- item\n\n      ```\n      [m](missing.md)\n      ```\n\n[g](guide.md)",
     None),
    ("backquotes around text are no fence", "```x``` [m](missing.md)", "missing.md: no such file"),
    # Link forms.
    ("a link with a title", '[g](guide.md "The guide")', None),
    ("a missing file with a title", '[m](missing.md "A title")', "missing.md: no such file"),
    ("a '>' in a link", "[m](miss>ing.md)", "miss>ing.md: no such file"),
    ("a link in <...> with a space", "[t](<two words.md#a-heading>)", None),
    ("a percent-encoded space", "[t](two%20words.md#a-heading)", None),
    ("a reference definition in <...>", "[t]: <two words.md#a-heading>\n\nsee [t]", None),
    ("a missing file in <...>", "[m]: <missing.md>\n", "missing.md: no such file"),
    ("a reference definition in a list item", "- item\n\n    [m]: missing.md\n", "missing.md: no such file"),
    ("a footnote, and a good link", "[^1]: missing.md\n\n[g](guide.md)", None),
    ("a missing file that is not Markdown", "[m](missing.txt)", "missing.txt: no such file"),
    ("an anchor into a file that is not Markdown", "[n](notes.txt#anything)", None),
    # Files the check cannot read.
    ("a file that is not UTF-8", b"[g](guide.md) caf\xe9", "doc/a.md: not UTF-8"),
    ("an anchor into a file that is not UTF-8", "[b](bad.md#cafe)", "doc/bad.md: not UTF-8"),
]


def verdict(failure, done):
    """What is wrong with the run DONE of a case, or None."""
    if "Traceback" in done.stderr:
        return f"a traceback: {done.stderr.strip()}"
    if failure is None and done.returncode != 0:
        return f"refused: {done.stderr.strip()}"
    if failure is not None and (done.returncode != 1 or failure not in done.stderr):
        return (f"status {done.returncode}, {done.stderr.strip() or done.stdout.strip()!r}, "
                f"not a failure naming {failure!r}")
    return None


def main():
    failures = 0
    with tempfile.TemporaryDirectory() as place:
        doc = Path(place) / "doc"
        doc.mkdir()
        for name, content in FILES.items():
            (doc / name).write_bytes(content)
        for case, text, failure in CASES:
            (doc / "a.md").write_bytes(text + b"\n" if isinstance(text, bytes) else (text + "\n").encode())
            done = subprocess.run([str(CHECK), "doc/a.md"], cwd=place, capture_output=True, text=True)
            wrong = verdict(failure, done)
            print(f"FAIL {case}: {wrong}" if wrong else f"ok   {case}")
            failures += bool(wrong)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
