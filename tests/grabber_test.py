#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
"""packaging/tv_grab_listings_rewrite, the XMLTV grabber, under dash and
under busybox sh, with the built tool, each case in a fresh folder of its
own. The "real grabber" is a fake that prints a fixture as the XMLTV
project's own writer (tv_cat) lays it out, channels with several display
names each. The XMLTV project's tools check the result: tv_find_grabbers
lists the grabber, tv_validate_grabber passes it, tv_validate_file passes
its output. A failing grabber, one that prints nothing, a failing tool, a
missing or wrong configuration and a missing HOME each give a non-zero
status, a clear message, nothing on standard output and no changed file.
Two runs at once in one working folder each print their own listings
whole. A reader that closes early and a SIGTERM end a run cleanly.

Usage: grabber_test.py GRABBER TOOL MODEL VERSION
(MODEL is tests/rewrite_model.awk, VERSION the project's version.)
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree
from pathlib import Path

NAME = "tv_grab_listings_rewrite"
DTD = "/usr/share/sgml/xmltv/dtd/0.5/xmltv.dtd"
SHELLS = (["dash"], ["busybox", "sh"])

FIXTURE = """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE tv SYSTEM "xmltv.dtd">
<tv generator-info-name="grabber_test">
<channel id="one.example.com"><display-name lang="en">1 ONE</display-name>\
<display-name lang="en">Channel One</display-name></channel>
<channel id="two.example.com"><display-name>2 TWO</display-name><display-name>Channel Two</display-name>\
<display-name>Two</display-name></channel>
<programme start="20260101060000 +0000" stop="20260101070000 +0000" channel="one.example.com">\
<title lang="en">Morning News</title></programme>
<programme start="20260101070000 +0000" stop="20260101080000 +0000" channel="two.example.com">\
<title lang="en">Cartoons</title><desc lang="en">Drawn &amp; funny.</desc></programme>
</tv>
"""
# The display names of each channel after the rewrite: the first one gone.
NAMES_AFTER = {"one.example.com": ["Channel One"], "two.example.com": ["Channel Two", "Two"]}

GOOD_GRABBER = """#!/bin/sh
for word in "$@"; do printf '%s\\n' "$word"; done > {args}
exec tv_cat {fixture}
"""
# A good grabber that first makes Listings.xml a folder, which the tool
# cannot write, beside the file its standard output goes to.
LISTINGS_DIR_GRABBER = """#!/bin/sh
grabbed=$(readlink /proc/$$/fd/1)
mkdir "${{grabbed%/*}}/Listings.xml"
exec tv_cat {fixture}
"""
# A grabber that prints nothing and succeeds.
EMPTY_GRABBER = """#!/bin/sh
exit 0
"""
# Half a listings file, a message of its own, and status 1.
FAILING_GRABBER = """#!/bin/sh
printf '<?xml version="1.0"?>\\n<tv>\\n<channel id="half.example.com">\\n'
echo "fake grabber: the site is down" >&2
exit 1
"""
# A tool that leaves a half output behind and fails with a report.
REPORT = b"Exception EInOutError in module listings-rewrite at 00001234.\r\nFile not found.\r\n\r\n"
FAKE_TOOL = """#!/bin/sh
printf 'partial' > Listings.xml
printf 'Exception EInOutError in module listings-rewrite at 00001234.\\r\\nFile not found.\\r\\n\\r\\n' >&2
exit 1
"""
# A tool that runs out of memory while it starts: its message on standard
# output, status 203.
START_FAILURE = b"Runtime error 203 at 00401234\0\r\n"
START_FAILING_TOOL = """#!/bin/sh
printf 'Runtime error 203 at 00401234\\000\\r\\n'
exit 203
"""
OLD_OUTPUT = b"the listings of the last good run\n"
OLD_INPUT = b"the grabbed listings of the last good run\n"

# Each case: its name, and what differs from a good run to standard output
# with the tool beside the grabber and the configuration given by
# --config-file and HOME set: "grabber" (good, failing, empty: prints
# nothing), "tool" (beside, path: only on
# the PATH, fake: the fake beside and the real one on the PATH, start: the
# one that fails as it starts, beside), "config"
# (good, none, no-folder, no-grabber, code: a line of shell code, bad-key),
# "output" (an --output file that exists before), "listings_dir" (the grabber
# makes Listings.xml a folder, which the tool cannot write), "home" (False:
# HOME unset), the arguments, the status, and what standard error holds
# ("report": begins with the fake tool's report).
CASES = [
    ("a good run", dict(args=[])),
    ("the options passed on", dict(args=["--days", "2", "--offset", "-1", "--quiet"],
                                   passed=["--days", "2", "--offset", "-1", "--quiet"])),
    ("the options as --name=value", dict(args=["--days=3", "--offset=1"], passed=["--days", "3", "--offset", "1"])),
    ("the tool on the PATH", dict(tool="path")),
    ("--output replaced whole", dict(output=True)),
    ("a failing grabber", dict(grabber="failing", status=1,
                               stderr=["fake grabber: the site is down", "the grabber failed with status 1"])),
    ("a failing grabber, --output", dict(grabber="failing", output=True, status=1,
                                         stderr=["the grabber failed with status 1"])),
    ("a grabber that prints nothing", dict(grabber="empty", status=1, stderr=["the grabber printed nothing"])),
    ("a grabber that prints nothing, --output", dict(grabber="empty", output=True, status=1,
                                                     stderr=["the grabber printed nothing"])),
    ("a failing tool", dict(tool="fake", status=1, stderr=["report", "listings-rewrite failed with status 1"])),
    ("a failing tool, --output", dict(tool="fake", output=True, status=1, stderr=["report"])),
    ("a tool that fails as it starts", dict(tool="start", status=1, stderr=["start", "with status 203"])),
    ("a folder where Listings.xml goes", dict(listings_dir=True, status=1,
                                              stderr=["File access denied.", "listings-rewrite failed"])),
    ("no configuration", dict(config="none", args=None, status=1, stderr=["{home}/.xmltv/" + NAME + ".conf",
                                                                          "--configure"])),
    ("HOME unset, no --config-file", dict(home=False, config="none", args=None, status=1,
                                          stderr=["HOME is not set", "--config-file FILE"])),
    ("HOME unset, --configure", dict(home=False, config="none", args=["--configure"], status=1,
                                     stderr=["HOME is not set", "--config-file FILE"])),
    ("HOME unset, --config-file given", dict(home=False)),
    ("no working folder", dict(config="no-folder", status=1, stderr=["{config}", "folder=", "--configure"])),
    ("no grabber", dict(config="no-grabber", status=1, stderr=["{config}", "grabber=", "--configure"])),
    ("a line of shell code", dict(config="code", status=1, stderr=["{config}, line 1"])),
    ("an unknown key", dict(config="bad-key", status=1, stderr=["{config}, line 3"])),
    ("an unknown option", dict(args=["--bogus"], status=2, stderr=["unknown option '--bogus'", "usage:"])),
    ("a word", dict(args=["bogus"], status=2, stderr=["usage:"])),
    ("--days without a number", dict(args=["--days", "x"], status=2, stderr=["--days", "usage:"])),
    ("--output without its file", dict(args=["--output"], status=2, stderr=["--output needs a value"])),
]


class Failures:
    def __init__(self):
        self.count = 0

    def check(self, what, good, detail=""):
        if not good:
            self.count += 1
            print(f"FAIL: {what}{': ' + detail if detail else ''}")


def need(*commands):
    """Each command is on the PATH, or the test fails saying what to install."""
    for command, package in commands:
        if shutil.which(command) is None:
            print(f"{command} is missing: apt-get install {package}")
            sys.exit(1)


def write(path, text, mode=0o644):
    path.write_bytes(text if isinstance(text, bytes) else text.encode())
    path.chmod(mode)


def content(path):
    return path.read_bytes() if path.is_file() else None


def listing(folder):
    return sorted(p.name for p in folder.iterdir())


class Case:
    """A fresh folder: bin/ with the grabber (a link to the source tree's,
    so that $0 is in bin/) and perhaps the tool, path/ on the PATH, the
    working folder work/, the caller's folder caller/, the configuration."""

    def __init__(self, scratch, grabber, tool, options):
        self.root = Path(tempfile.mkdtemp(dir=scratch))
        self.bin, self.path, self.work, self.caller, self.home = (
            self.root / name for name in ("bin", "path", "work", "caller", "home"))
        for folder in (self.bin, self.path, self.work, self.caller, self.home):
            folder.mkdir()
        self.program = self.bin / NAME
        self.program.symlink_to(grabber)
        self.args_file = self.root / "args"
        self.fixture = self.root / "fixture.xml"
        write(self.fixture, FIXTURE)
        kind = options.get("grabber", "good")
        text = {
            "good": GOOD_GRABBER.format(args=self.args_file, fixture=self.fixture),
            "failing": FAILING_GRABBER,
            "empty": EMPTY_GRABBER,
        }[kind]
        if options.get("listings_dir"):
            text = LISTINGS_DIR_GRABBER.format(fixture=self.fixture)
        write(self.root / "grabber", text, 0o755)
        where = options.get("tool", "beside")
        if where == "beside":
            (self.bin / "listings-rewrite").symlink_to(tool)
        else:
            (self.path / "listings-rewrite").symlink_to(tool)
        if where in ("fake", "start"):
            write(self.bin / "listings-rewrite", FAKE_TOOL if where == "fake" else START_FAILING_TOOL, 0o755)
        self.config = self.root / "config"
        self.mark = self.root / "ran"
        lines = {
            "good": [f"grabber={self.root / 'grabber'}", f"folder={self.work}"],
            "no-folder": [f"grabber={self.root / 'grabber'}"],
            "no-grabber": ["# no grabber", f"folder={self.work}"],
            "code": [f"touch {self.mark}", f"grabber={self.root / 'grabber'}", f"folder={self.work}"],
            "bad-key": [f"grabber={self.root / 'grabber'}", f"folder={self.work}", f"folder ={self.work}"],
        }.get(options.get("config", "good"))
        if lines is not None:
            write(self.config, "\n".join(lines) + "\n")
        write(self.work / "xmltvListings.xml", OLD_INPUT)
        self.home_set = options.get("home", True)
        self.output = self.caller / "listings.xml"
        self.old_output = self.root / "old-output"
        if options.get("output"):
            write(self.output, OLD_OUTPUT)
            os.link(self.output, self.old_output)

    def env(self):
        env = dict(os.environ, PATH=f"{self.path}:/usr/bin:/bin", HOME=str(self.home), LC_ALL="C")
        if not self.home_set:
            del env["HOME"]
        return env

    def run(self, command, args, stdin=b""):
        return subprocess.run([*command, *args], cwd=self.caller, env=self.env(), input=stdin,
                              capture_output=True, timeout=120)


def expected_listings(model, scratch):
    """What a good run prints: the fixture as tv_cat writes it, rewritten by
    the model of the tool, which the literal names above hold."""
    fixture = Path(scratch) / "fixture.xml"
    write(fixture, FIXTURE)
    grabbed = subprocess.run(["tv_cat", str(fixture)], capture_output=True, check=True).stdout
    rewritten = subprocess.run(["awk", "-f", model], input=grabbed, capture_output=True, check=True,
                               env=dict(os.environ, LC_ALL="C")).stdout
    return grabbed, rewritten


def names_of(listings):
    root = ElementTree.fromstring(listings.replace(b"\r\n", b"\n").split(b"\n", 2)[2])
    return {c.get("id"): [n.text for n in c.findall("display-name")] for c in root.findall("channel")}


def run_case(failures, scratch, shell, grabber, tool, title, options, grabbed, expected):
    what = f"{' '.join(shell)}: {title}"
    case = Case(scratch, grabber, tool, options)
    args = options.get("args", [])
    args = ([] if options.get("config") == "none" else ["--config-file", str(case.config)]) + (args or [])
    if options.get("output"):
        args += ["--output", case.output.name]
    done = case.run([*shell, str(case.program)], args)
    status = options.get("status", 0)
    failures.check(what, done.returncode == status, f"status {done.returncode}, not {status}; stderr "
                   f"{done.stderr!r}")
    for needed in options.get("stderr", []):
        if needed in ("report", "start"):
            report = REPORT if needed == "report" else START_FAILURE
            failures.check(what, done.stderr.startswith(report), f"stderr does not begin with the tool's "
                           f"{report!r}: {done.stderr!r}")
        else:
            needed = needed.format(home=case.home, config=case.config)
            failures.check(what, needed.encode() in done.stderr, f"stderr lacks {needed!r}: {done.stderr!r}")
    if options.get("output"):
        failures.check(what, content(case.old_output) == OLD_OUTPUT, "the old --output file was written in "
                       "place, not replaced by another")
    failures.check(what, listing(case.caller) == (["listings.xml"] if options.get("output") else []),
                   f"the caller's folder holds {listing(case.caller)}")
    failures.check(what, not case.mark.exists(), "a line of the configuration was run")
    if status != 0:
        failures.check(what, done.stdout == b"", f"printed {done.stdout[:200]!r}")
        if options.get("output"):
            failures.check(what, content(case.output) == OLD_OUTPUT, "the --output file changed")
        failures.check(what, content(case.work / "xmltvListings.xml") == OLD_INPUT,
                       "xmltvListings.xml changed after a failed run")
        failures.check(what, listing(case.work) == ["xmltvListings.xml"],
                       f"the working folder holds {listing(case.work)}")
        return
    printed = content(case.output) if options.get("output") else done.stdout
    if options.get("output"):
        failures.check(what, done.stdout == b"", f"printed {done.stdout[:200]!r} with --output")
    failures.check(what, printed == expected, f"printed {printed[:300]!r}, not {expected[:300]!r}")
    failures.check(what, content(case.work / "xmltvListings.xml") == grabbed,
                   "xmltvListings.xml is not what the grabber printed")
    failures.check(what, listing(case.work) == ["Listings.xml", "xmltvListings.xml"],
                   f"the working folder holds {listing(case.work)}")
    passed = case.args_file.read_text().splitlines() if case.args_file.exists() else None
    failures.check(what, passed == options.get("passed", []), f"the grabber was given {passed}")


def check_conventions(failures, scratch, grabber, tool, version):
    """The answers of an XMLTV grabber, tv_find_grabbers's list, and a run
    configured by --configure from standard input."""
    case = Case(scratch, grabber, tool, {})
    answers = [
        (["--description"], None),
        (["--capabilities"], b"baseline\nmanualconfig\n"),
        (["--version"], f"{NAME} {version}\n".encode()),
    ]
    description = b""
    for args, expected in answers:
        done = case.run([str(case.program)], args)
        failures.check(f"{args[0]}", done.returncode == 0 and done.stderr == b"", f"status {done.returncode}, "
                       f"stderr {done.stderr!r}")
        if expected is None:
            description = done.stdout
            failures.check("--description", re.fullmatch(rb"[^\n]{10,}\n", description) is not None,
                           f"not one line: {description!r}")
        else:
            failures.check(f"{args[0]}", done.stdout == expected, f"{done.stdout!r}, not {expected!r}")
    done = case.run([str(case.program)], ["--help"])
    failures.check("--help", done.returncode == 0 and done.stdout.startswith(b"usage: ") and b"--configure"
                   in done.stdout, f"status {done.returncode}, {done.stdout!r}")
    env = dict(case.env(), PATH=f"{case.bin}:/usr/bin:/bin")
    line = f"{case.program}|".encode() + description
    for capabilities in ([], ["baseline", "manualconfig"]):
        found = subprocess.run(["tv_find_grabbers", *capabilities], env=env, capture_output=True, timeout=120)
        failures.check(f"tv_find_grabbers {' '.join(capabilities)}", line in found.stdout.splitlines(keepends=True),
                       f"lists no {line!r}: {found.stdout!r} {found.stderr!r}")

    # tv_validate_grabber's runs with --days and --offset, against a grabber
    # that takes no options, the DTD read from this machine.
    config = case.root / "validate.conf"
    write(config, f"grabber=sh -c 'exec tv_cat {case.fixture}'\nfolder={case.work}\n")
    done = subprocess.run(["tv_validate_grabber", "--config-file", str(config), str(case.program)], cwd=case.caller,
                          env=dict(env, XMLTV_SUPPLEMENT=str(Path(DTD).parent)), capture_output=True, timeout=300)
    failures.check("tv_validate_grabber", done.returncode == 0, f"status {done.returncode}: {done.stdout!r} "
                   f"{done.stderr!r}")

    folder = case.home / "listings"
    config = case.home / ".xmltv" / f"{NAME}.conf"
    done = case.run([str(case.program)], ["--configure"], f"{case.root / 'grabber'}\n~/listings\n".encode())
    failures.check("--configure", done.returncode == 0 and folder.is_dir() and config.is_file(),
                   f"status {done.returncode}, {done.stderr!r}")
    if config.is_file():
        lines = [line for line in config.read_text().splitlines() if not line.startswith("#")]
        failures.check("--configure", lines == [f"grabber={case.root / 'grabber'}", f"folder={folder}"],
                       f"wrote {lines}")
    done = case.run([str(case.program)], ["--output", "out.xml"])
    out = case.caller / "out.xml"
    failures.check("a run configured by --configure", done.returncode == 0 and out.is_file(),
                   f"status {done.returncode}, {done.stderr!r}")
    if out.is_file():
        failures.check("the output's display names", names_of(out.read_bytes()) == NAMES_AFTER,
                       f"{names_of(out.read_bytes())}")
        valid = subprocess.run(["tv_validate_file", "--dtd-file", DTD, str(out)], capture_output=True, timeout=120)
        failures.check("tv_validate_file of the output", valid.returncode == 0,
                       f"status {valid.returncode}: {valid.stdout!r} {valid.stderr!r}")


def check_report_passed_on(failures, scratch, grabber, tool, shell):
    """The tool's report reaches standard error byte for byte: the same
    bytes as the tool's own run in a folder where Listings.xml is a folder."""
    case = Case(scratch, grabber, tool, dict(listings_dir=True))
    alone = case.root / "alone"
    alone.mkdir()
    (alone / "Listings.xml").mkdir()
    write(alone / "xmltvListings.xml", FIXTURE)
    direct = subprocess.run([tool], cwd=alone, capture_output=True, timeout=120)
    done = case.run([*shell, str(case.program)], ["--config-file", str(case.config)])
    what = f"{' '.join(shell)}: the tool's report"
    failures.check(what, direct.returncode == 1 and direct.stderr.endswith(b"\r\n\r\n"),
                   f"the tool alone gave {direct.returncode}, {direct.stderr!r}")
    failures.check(what, done.stderr.startswith(direct.stderr) and done.stderr.count(b"\r") == 3,
                   f"{done.stderr!r}, not {direct.stderr!r} first")


def big_listings():
    """Listings of some megabytes, laid out as tv_cat lays them out: far
    more than a pipe and a reader's buffer hold."""
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', '<!DOCTYPE tv SYSTEM "xmltv.dtd">', "",
             '<tv generator-info-name="grabber_test">']
    for number in range(100):
        lines += [f'  <channel id="c{number}.example.com">', f"    <display-name>{number} C{number}</display-name>",
                  f"    <display-name>Channel {number}</display-name>", "  </channel>"]
    for number in range(40000):
        lines += [f'  <programme start="20260101060000 +0000" channel="c{number % 100}.example.com">',
                  f'    <title lang="en">Programme number {number}</title>', "  </programme>"]
    return ("\n".join(lines + ["</tv>", ""])).encode()


def start_big_run(case, model, shell):
    """Starts a run of a grabber that prints big listings, in the case's
    working folder, with its standard output a pipe that nobody reads yet.
    Gives the run and the bytes it must print."""
    big = case.root / "big.xml"
    write(big, big_listings())
    config = case.root / "big.conf"
    write(config, f"grabber=cat {big}\nfolder={case.work}\n")
    rewritten = subprocess.run(["awk", "-f", model, str(big)], capture_output=True, check=True,
                               env=dict(os.environ, LC_ALL="C")).stdout
    run = subprocess.Popen([*shell, str(case.program), "--config-file", str(config)], cwd=case.caller,
                           env=case.env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE)
    return run, big.read_bytes(), rewritten


def check_two_runs_at_once(failures, scratch, grabber, tool, model, shell, grabbed, expected):
    """Run A prints big listings to a reader that stops after the first
    byte. Run B, in the same working folder, then runs whole with small
    listings. Each prints its own listings whole, and the working folder
    ends with A's files, the last run's, and nothing else."""
    what = f"{' '.join(shell)}: two runs at once in one folder"
    case = Case(scratch, grabber, tool, {})
    a, a_grabbed, a_expected = start_big_run(case, model, shell)
    first = os.read(a.stdout.fileno(), 1)
    b = case.run([*shell, str(case.program)], ["--config-file", str(case.config)])
    rest, a_stderr = a.communicate(timeout=120)
    failures.check(what, b.returncode == 0 and b.stdout == expected,
                   f"B: status {b.returncode}, printed {len(b.stdout)} bytes, not {len(expected)}: {b.stderr!r}")
    a_printed = first + rest
    failures.check(what, a.returncode == 0 and a_printed == a_expected,
                   f"A: status {a.returncode}, printed {len(a_printed)} bytes, not {len(a_expected)}: {a_stderr!r}")
    failures.check(what, listing(case.work) == ["Listings.xml", "xmltvListings.xml"],
                   f"the working folder holds {listing(case.work)}")
    failures.check(what, content(case.work / "xmltvListings.xml") == a_grabbed
                   and content(case.work / "Listings.xml") == a_expected,
                   "the working folder does not hold the last run's files")


def check_closed_reader(failures, scratch, grabber, tool, model, shell):
    """A reader that closes standard output early ends the run with status
    1, a message that says so, and the working folder as it was."""
    what = f"{' '.join(shell)}: a reader that closes early"
    case = Case(scratch, grabber, tool, {})
    run, _, _ = start_big_run(case, model, shell)
    os.read(run.stdout.fileno(), 1)
    run.stdout.close()
    stderr = run.communicate(timeout=120)[1]
    message = f"{NAME}: standard output was closed before the end of the listings\n".encode()
    failures.check(what, run.returncode == 1 and stderr == message, f"status {run.returncode}: {stderr!r}")
    failures.check(what, listing(case.work) == ["xmltvListings.xml"] and
                   content(case.work / "xmltvListings.xml") == OLD_INPUT,
                   f"the working folder holds {listing(case.work)}")


def check_stopped_run(failures, scratch, grabber, tool, shell):
    """A run stopped by SIGTERM while its grabber runs prints nothing, has
    status 1 and leaves the working folder as it was."""
    what = f"{' '.join(shell)}: a run stopped by SIGTERM"
    case = Case(scratch, grabber, tool, {})
    started, go = case.root / "started", case.root / "go"
    write(case.root / "grabber", f"#!/bin/sh\ntouch {started}\nwhile [ ! -e {go} ]; do sleep 0.01; done\n"
          f"exec tv_cat {case.fixture}\n", 0o755)
    run = subprocess.Popen([*shell, str(case.program), "--config-file", str(case.config)], cwd=case.caller,
                           env=case.env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE)
    deadline = time.monotonic() + 60
    while not started.exists() and time.monotonic() < deadline and run.poll() is None:
        time.sleep(0.01)
    run.send_signal(signal.SIGTERM)
    go.touch()
    stdout, stderr = run.communicate(timeout=120)
    failures.check(what, run.returncode == 1 and stdout == b"", f"status {run.returncode}, printed {stdout[:200]!r}: "
                   f"{stderr!r}")
    failures.check(what, listing(case.work) == ["xmltvListings.xml"] and
                   content(case.work / "xmltvListings.xml") == OLD_INPUT,
                   f"the working folder holds {listing(case.work)}")


def main():
    grabber, tool, model = (str(Path(p).resolve()) for p in sys.argv[1:4])
    version = sys.argv[4]
    need(("tv_cat", "xmltv-util"), ("tv_validate_file", "xmltv-util"), ("tv_find_grabbers", "xmltv-util"),
         ("tv_validate_grabber", "xmltv-util"),
         ("dash", "dash"), ("busybox", "busybox"))
    if not Path(DTD).is_file():
        print(f"{DTD} is missing: apt-get install xmltv-util")
        return 1
    failures = Failures()
    with tempfile.TemporaryDirectory() as scratch:
        grabbed, expected = expected_listings(model, scratch)
        failures.check("the fixture as rewritten", names_of(expected) == NAMES_AFTER, f"{names_of(expected)}")
        for shell in SHELLS:
            for title, options in CASES:
                run_case(failures, scratch, shell, grabber, tool, title, options, grabbed, expected)
            check_report_passed_on(failures, scratch, grabber, tool, shell)
            check_two_runs_at_once(failures, scratch, grabber, tool, model, shell, grabbed, expected)
            check_closed_reader(failures, scratch, grabber, tool, model, shell)
            check_stopped_run(failures, scratch, grabber, tool, shell)
        check_conventions(failures, scratch, grabber, tool, version)
    total = len(SHELLS) * (len(CASES) + 4) + 1
    if failures.count:
        print(f"{failures.count} checks failed")
        return 1
    print(f"{total} cases passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
