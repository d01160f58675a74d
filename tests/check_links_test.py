#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
"""Holds .ci/check-links to a table of small Markdown files: each good link
passes, and each broken one (a missing file, a heading that is not there,
in the same file or another) fails and is named.

Usage: check_links_test.py SOURCE_DIR
"""

import subprocess
import sys
import tempfile
from pathlib import Path

CHECK = Path(sys.argv[1]).resolve() / ".ci" / "check-links"

GUIDE = """# The guide

## Install

## Running it: the `--output` option

## Install

### Does it fit your file?
"""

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
]


def main():
    failures = 0
    with tempfile.TemporaryDirectory() as place:
        (Path(place) / "doc").mkdir()
        (Path(place) / "doc" / "guide.md").write_text(GUIDE)
        for case, text, failure in CASES:
            (Path(place) / "doc" / "a.md").write_text(text + "\n")
            done = subprocess.run([str(CHECK), "doc/a.md"], cwd=place, capture_output=True, text=True)
            if failure is None and done.returncode != 0:
                print(f"FAIL {case}: refused: {done.stderr.strip()}")
                failures += 1
            elif failure is not None and (done.returncode != 1 or failure not in done.stderr):
                print(f"FAIL {case}: status {done.returncode}, {done.stderr.strip() or done.stdout.strip()!r}, "
                      f"not a failure naming {failure!r}")
                failures += 1
            else:
                print(f"ok   {case}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
