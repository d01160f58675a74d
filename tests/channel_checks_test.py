#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
"""Runs the checks of a listings file that the documents show, as a user
copies them: the user's guide's awk check, which names each channel that
does not fit, and the README's quick check, two counts of channels. Each
runs on small listings files in a fresh folder, and its output and status
must be those of the table below. The awk check runs with each awk of the
machine (awk, and mawk, gawk and busybox where installed).

It also runs the README's line that shows a compressed input giving exit
status 0: it must print 0, and leave both the folder it runs in and the
temporary folders' folder as empty as it found them.

Usage: channel_checks_test.py SOURCE_DIR TOOL
"""

import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

FITS = ('<tv>\n<channel id="a.tv">\n  <display-name>1 A</display-name>\n  <display-name>A</display-name>\n'
        '</channel>\n<channel id="b.tv">\n  <display-name>2 B</display-name>\n  <display-name>B</display-name>\n'
        '  <display-name>Bee</display-name>\n</channel>\n</tv>\n')

# Each case: a listings file, what the awk check prints, its exit status,
# and the two counts of the quick check.
CASES = [
    ("every channel with two names", FITS,
     "2 channels, each followed by two or more display names\n", 0, (2, 2)),
    ("one channel with two names",
     '<tv>\n<channel id="a.tv">\n  <display-name>1 A</display-name>\n  <display-name>A</display-name>\n'
     '</channel>\n</tv>\n',
     "1 channel, followed by two or more display names\n", 0, (1, 1)),
    ("an empty file", "", "no channel line: not XMLTV listings as text\n", 1, (0, 0)),
    ("a compressed file", gzip.compress(FITS.encode(), mtime=0),
     "no channel line: not XMLTV listings as text\n", 1, (0, 0)),
    ("the same with CR LF line ends", FITS.replace("\n", "\r\n"),
     "2 channels, each followed by two or more display names\n", 0, (2, 2)),
    ("a channel with one name",
     '<tv>\n<channel id="a.tv">\n  <display-name>1 A</display-name>\n  <display-name>A</display-name>\n</channel>\n'
     '<channel id="b.tv">\n  <display-name>B</display-name>\n</channel>\n</tv>\n',
     'line 6: <channel id="b.tv">: followed by 1 display-name line, not two or more\n', 1, (2, 2)),
    ("a channel whose names follow an icon",
     '<tv>\n<channel id="a.tv">\n  <icon src="a.png"/>\n  <display-name>1 A</display-name>\n'
     '  <display-name>A</display-name>\n</channel>\n</tv>\n',
     'line 2: <channel id="a.tv">: followed by 0 display-name lines, not two or more\n', 1, (1, 1)),
    ("two names on one line",
     '<tv>\n<channel id="a.tv">\n  <display-name>1 A</display-name><display-name>A</display-name>\n</channel>\n'
     '</tv>\n',
     'line 2: <channel id="a.tv">: followed by 1 display-name line, not two or more\n', 1, (1, 1)),
    ("each channel on one line",
     '<tv>\n<channel id="a.tv"><display-name>1 A</display-name><display-name>A</display-name></channel>\n'
     '<channel id="b.tv"><display-name>B</display-name></channel>\n</tv>\n',
     'line 2: <channel id="a.tv">: not alone on its line\nline 3: <channel id="b.tv">: not alone on its line\n', 1,
     (2, 2)),
    ("a lone channel line, then a channel on one line",
     '<tv>\n<channel id="a.tv">\n<channel id="b.tv"><display-name>2 B</display-name><display-name>B</display-name>'
     '</channel>\n</tv>\n',
     'line 2: <channel id="a.tv">: followed by 0 display-name lines, not two or more\n'
     'line 3: <channel id="b.tv">: not alone on its line\n', 1, (2, 2)),
    ("the whole file on one line",
     '<tv><channel id="a.tv"><display-name>1 A</display-name><display-name>A</display-name></channel>'
     '<channel id="b.tv"><display-name>2 B</display-name><display-name>B</display-name></channel></tv>\n',
     'line 1: <channel id="a.tv">: not alone on its line\nline 1: <channel id="b.tv">: not alone on its line\n', 1,
     (1, 2)),
    ("a tab before id, and another letter case",
     '<tv>\n<channel\tid="a.tv">\n  <display-name>1 A</display-name>\n  <display-name>A</display-name>\n</channel>\n'
     '<Channel id="b.tv">\n  <display-name>2 B</display-name>\n  <display-name>B</display-name>\n</Channel>\n'
     '<channel id="c.tv">\n  <display-name>3 C</display-name>\n  <display-name>C</display-name>\n</channel>\n</tv>\n',
     'line 2: <channel\tid="a.tv">: the tool does not see this channel line\n'
     'line 6: <Channel id="b.tv">: the tool does not see this channel line\n', 1, (1, 3)),
]


def shown_command(text, starts, where):
    """The one fenced sh block of `text` whose first line starts with `starts`."""
    blocks = re.findall(r"^```sh\n(.*?)^```$", text, re.M | re.S)
    found = [block for block in blocks if block.startswith(starts)]
    if len(found) != 1:
        sys.exit(f"{where}: {len(found)} sh blocks start with {starts!r}, not one")
    return found[0]


def quick_check(readme):
    """The README's two lines that count the channels."""
    lines = [line for line in readme.splitlines() if line.startswith("grep ") and "<channel" in line]
    if len(lines) != 2:
        sys.exit(f"README.md: {len(lines)} grep lines count channels, not two")
    return lines


def awks():
    """Each awk to run the check with: its name, and the command line that starts it."""
    found = [("awk", [shutil.which("awk")])]
    for name in ("mawk", "gawk"):
        if shutil.which(name):
            found.append((name, [shutil.which(name)]))
    if shutil.which("busybox"):
        found.append(("busybox awk", [shutil.which("busybox"), "awk"]))
    return found


def as_bytes(listings):
    return listings if isinstance(listings, bytes) else listings.encode()


def gzip_example(readme, tool):
    """What is wrong with the README's line that rewrites a compressed file
    in a folder of its own, run with TOOL on the PATH."""
    line = shown_command(readme, "(d=$(mktemp -d)", "README.md").strip()
    with tempfile.TemporaryDirectory() as scratch:
        start, temporary = Path(scratch) / "start", Path(scratch) / "tmp"
        start.mkdir()
        temporary.mkdir()
        env = dict(os.environ, PATH=f"{Path(tool).parent}:{os.environ['PATH']}", TMPDIR=str(temporary))
        said, code, errors = run(line, start, env)
        left = sorted(str(path.relative_to(scratch)) for path in Path(scratch).rglob("*"))
        if (said, code, left) != ("0\n", 0, ["start", "tmp"]):
            return [f"the README's gzip line printed {said!r} with status {code} ({errors.strip()!r}) "
                    f"and left {left}, not '0\\n' with status 0 and nothing"]
    return []


def run(command, folder, env):
    done = subprocess.run(["/bin/sh", "-c", command], cwd=folder, env=env, capture_output=True)
    return done.stdout.decode(), done.returncode, done.stderr.decode()


def main():
    source, tool = Path(sys.argv[1]), sys.argv[2]
    check = shown_command((source / "doc/guide.md").read_text(encoding="utf-8"), "awk '", "doc/guide.md")
    counts = quick_check((source / "README.md").read_text(encoding="utf-8"))
    wrong, ran = [], []
    for name, program in awks():
        if program[0] is None:
            sys.exit("no awk on the PATH")
        ran.append(name)
        with tempfile.TemporaryDirectory() as scratch:
            bin_folder = Path(scratch) / "bin"
            bin_folder.mkdir()
            (bin_folder / "awk").write_text("#!/bin/sh\nexec " + " ".join(program) + ' "$@"\n')
            (bin_folder / "awk").chmod(0o755)
            env = dict(os.environ, PATH=f"{bin_folder}:{os.environ['PATH']}", LC_ALL="C")
            for case, listings, output, status, _ in CASES:
                folder = Path(scratch) / "work"
                folder.mkdir()
                (folder / "xmltvListings.xml").write_bytes(as_bytes(listings))
                said, code, errors = run(check, folder, env)
                if (said, code) != (output, status):
                    wrong.append(f"{name}, {case}: printed {said!r} with status {code} ({errors.strip()!r}), "
                                 f"not {output!r} with status {status}")
                shutil.rmtree(folder)
    with tempfile.TemporaryDirectory() as folder:
        for case, listings, _, _, wanted in CASES:
            (Path(folder) / "xmltvListings.xml").write_bytes(as_bytes(listings))
            got = tuple(run(line, folder, dict(os.environ, LC_ALL="C"))[0].strip() for line in counts)
            if got != tuple(str(number) for number in wanted):
                wrong.append(f"the quick check, {case}: counted {got}, not {wanted}")
    wrong += gzip_example((source / "README.md").read_text(encoding="utf-8"), tool)
    if wrong:
        sys.exit("\n".join(wrong))
    print(f"the checks of the guide and the README give the table's output on {len(CASES)} files, "
          f"the awk check with {', '.join(ran)}")


if __name__ == "__main__":
    main()
