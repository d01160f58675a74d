# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
"""The checks of the release's artifacts, one function each. A check that
finds a wrong artifact raises CheckFailed with a message that names the
artifact; one that passes returns what it found, or a line that says so.
The commands a check runs come in as arguments where a test gives fakes."""

import filecmp
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import binfiles  # noqa: E402

CODE_OF_OTHERS = "the code of others in each static program (packaging/third-party-notices):"
# The report's first line, as the program writes it on Windows and elsewhere.
REPORT = re.compile(rb"^Exception EInOutError in module [^ ]* at ([0-9A-F]{8})\.\r$")
# The two runs that fail: the place of tests/report_places.py where each
# report points, the message that follows, and how the run's folder is set.
FAILURES = (
    ("missing input", "check-open-input", "File not found."),
    ("output a folder", "check-create-output", "File access denied."),
)

# The documents that show a report's first line, and the run whose report
# they show: the amd64 .deb's program without its input.
DOCUMENTED_REPORT = ("amd64", "deb", "missing input")
REPORT_DOCUMENTS = ("README.md", "doc/listings-rewrite.1", "doc/HACKING.md", "doc/release.md")
SHOWN_REPORT = re.compile(r"Exception EInOutError in module listings-rewrite at [0-9A-Fa-f]+\.")


class CheckFailed(Exception):
    """An artifact that the release must not ship; the message names it."""


def run_check(what, command, **options):
    """Runs a check that is a command of its own; its failure names WHAT."""
    status = subprocess.run(command, **options).returncode
    if status != 0:
        raise CheckFailed(f"{what}: {Path(command[0]).name} failed with status {status}")


def check_checksums_list(dist, script):
    """SHA256SUMS names every artifact of DIST and nothing else (SCRIPT is
    packaging/check-checksums-list, which says so)."""
    done = subprocess.run([str(script), str(dist)], capture_output=True, text=True)
    if done.returncode != 0:
        raise CheckFailed(f"{dist}/SHA256SUMS: {done.stderr.strip()}")
    return done.stdout.strip()


def check_header(what, program, target):
    """The program's ELF or PE header is the one that TARGET's row gives."""
    try:
        header = binfiles.read_file(program)
    except (binfiles.NotAProgram, OSError) as error:
        raise CheckFailed(f"{what}: {error}") from None
    if target.system == "windows":
        found, wanted, kind = header.pe_row() if header.kind == "PE" else None, target.pe, "PE"
    else:
        found, wanted, kind = header.elf_row() if header.kind == "ELF" else None, target.elf, "ELF"
    if found != wanted:
        raise CheckFailed(f"{what}: a {header.kind} program with {describe(header)}, "
                          f"where {target.name} has a {kind} one with {describe_row(wanted)}")


def describe(header):
    if header.kind == "PE":
        return describe_row(header.pe_row())
    return describe_row(header.elf_row())


def describe_row(row):
    return ", ".join(f"{key} {value:#x}" if key in ("flags", "machine", "magic") else f"{key} {value}"
                     for key, value in row.items())


def deb_field(deb, name):
    done = subprocess.run(["dpkg-deb", "--field", str(deb), name], capture_output=True, text=True)
    if done.returncode != 0:
        raise CheckFailed(f"{deb}: dpkg-deb cannot read its {name}: {done.stderr.strip()}")
    return done.stdout.rstrip("\n")


def control_field(control, name):
    """The value of the field NAME in the file CONTROL, given once there."""
    values = [line.removeprefix(f"{name}:").strip()
              for line in Path(control).read_text(encoding="utf-8").splitlines() if line.startswith(f"{name}:")]
    if len(values) != 1:
        raise CheckFailed(f"{control}: {len(values)} {name} fields, not 1")
    return values[0]


def check_deb_fields(deb, target, homepage):
    """The .deb's Architecture is TARGET's name, its Homepage is HOMEPAGE
    and its Depends is the table's, whole: a package missing, added or of
    another lowest version fails, and the table is then mended on purpose."""
    field = deb_field(deb, "Homepage")
    if field != homepage:
        raise CheckFailed(f"{deb}: Homepage {field!r}; packaging/control has {homepage}")
    field = deb_field(deb, "Architecture")
    if field != target.name:
        raise CheckFailed(f"{deb}: Architecture {field}, not {target.name}")
    field = deb_field(deb, "Depends")
    if field != target.depends:
        raise CheckFailed(f"{deb}: Depends: {field}; packaging/targets.toml has {target.depends}")


def check_files(what, folder, names):
    """The unpacked archive WHAT holds each of NAMES under FOLDER."""
    for name in names:
        if not Path(folder, name).is_file():
            raise CheckFailed(f"{what} lacks {name}")


def check_grabber(what, shipped, source, version):
    """The artifact WHAT ships the grabber SHIPPED as the source tree's
    SOURCE, byte for byte, a program for all (mode 0755) that answers
    --version with the release's VERSION."""
    if not Path(shipped).is_file() or Path(shipped).read_bytes() != Path(source).read_bytes():
        raise CheckFailed(f"{what}: {Path(shipped).name} is not {source}")
    mode = Path(shipped).stat().st_mode & 0o7777
    if mode != 0o755:
        raise CheckFailed(f"{what}: {Path(shipped).name} has the mode {mode:04o}, not 0755")
    done = subprocess.run([str(shipped), "--version"], capture_output=True, text=True)
    wanted = f"{Path(shipped).name} {version}\n"
    if done.returncode != 0 or done.stdout != wanted:
        raise CheckFailed(f"{what}: {Path(shipped).name} --version gave status {done.returncode} and "
                          f"{done.stdout!r}, not {wanted!r}")
    return f"{what}: {Path(shipped).name} as in the source tree, mode 0755, version {version}"


def recorded_code_of_others(record, artifact):
    """The code of others that the build record's text names for ARTIFACT,
    as written there ("PACKAGE VERSION, ..."), or ""."""
    inside = False
    found = ""
    for line in record.splitlines():
        if line == CODE_OF_OTHERS:
            inside = True
        elif inside and line.startswith(f"  {artifact}: "):
            found = line[len(f"  {artifact}: "):]
        elif inside and not line.startswith("  "):
            inside = False
    return found


def notices_packages(text):
    """The "PACKAGE VERSION" of each component that notices name, in order."""
    return [f"{m[1]} {m[2]}" for m in re.finditer(r"^- [^:\n]*: ([^ \n]*) ([^ \n]*)$", text, re.M)]


def check_notices(what, notices, recorded, linked_check=None):
    """The notices file NOTICES of the artifact WHAT (unpacked) names the
    packages and versions of the code of others that the build record
    names for it (RECORDED, as recorded_code_of_others gives it), and sends
    the reader to our licence, which lies beside it by the name the archive
    gives it. LINKED_CHECK(named), when given, holds the named packages to
    what the link took, raising CheckFailed."""
    try:
        text = Path(notices).read_bytes().decode("utf-8").replace("\r", "")
    except UnicodeDecodeError as error:
        raise CheckFailed(f"{what}: its notices are not UTF-8 text ({error})") from None
    named = notices_packages(text)
    if not named or named != recorded.split(", "):
        raise CheckFailed(f"{what}: its notices name {', '.join(named) or 'nothing'}; "
                          f"the build record {recorded or 'nothing'}")
    licence = "LICENSE.txt" if str(notices).endswith(".txt") else "LICENSE"
    if f"(MIT licence: see {licence})" not in text or not Path(notices).with_name(licence).is_file():
        raise CheckFailed(f"{what}: its notices do not send the reader to {licence} beside them")
    if linked_check is not None:
        linked_check(named)
    taken = ", just what its link took" if linked_check is not None else ""
    return f"{what}: its notices name the code of others that the build record names{taken}: {', '.join(named)}"


def check_sample(what, command, sample, expected, work, env=None):
    """COMMAND, run in a fresh folder under WORK that holds the sample
    listings SAMPLE, ends with status 0 and writes EXPECTED's bytes."""
    start = time.monotonic()
    run = Path(tempfile.mkdtemp(prefix="run.", dir=work))
    shutil.copy(sample, run / "xmltvListings.xml")
    status = subprocess.run(command, cwd=run, env=env).returncode
    if status != 0:
        raise CheckFailed(f"{what}: exit status {status}")
    output = run / "Listings.xml"
    if not output.is_file() or not filecmp.cmp(output, expected, shallow=False):
        raise CheckFailed(f"{what}: not the sample's right output")
    return f"{what}: the sample rewritten right ({int(time.monotonic() - start)} s)"


def check_stripped(what, built, shipped, strip, objcopy, work):
    """SHIPPED is BUILT stripped (by STRIP) with a debug link added, and
    nothing else: without its debug link (OBJCOPY), the same bytes."""
    run = Path(tempfile.mkdtemp(prefix="run.", dir=work))
    subprocess.run([strip, "-o", str(run / "stripped"), str(built)], check=True)
    subprocess.run([objcopy, "--remove-section=.gnu_debuglink", str(shipped), str(run / "unlinked")], check=True)
    if not filecmp.cmp(run / "stripped", run / "unlinked", shallow=False):
        raise CheckFailed(f"{what}: the program is not its build's program stripped, with a debug link and "
                          "nothing else")


def report_line(what, failure, status, err, message):
    """The report line of a run that failed (FAILURE) with STATUS and the
    standard error ERR (bytes): status 1, one report line, and MESSAGE."""
    lines = err.split(b"\n")
    reports = [line for line in lines if REPORT.match(line)]
    if status != 1 or len(reports) != 1 or message.encode() + b"\r" not in lines:
        shown = err.decode("utf-8", "replace")
        raise CheckFailed(f"{what}, {failure}: exit status {status} and not its report:\n{shown}")
    return reports[0].rstrip(b"\r").decode()


def check_report(what, failure, line, places, trace):
    """The report LINE of WHAT's run (FAILURE) points exactly at the return
    point of its check: one of the places that tests/report_places.py gives
    (PLACES, its output: "PLACE DIGITS ADDRESS FILE:LINE FUNCTION" lines),
    and packaging/trace-report (TRACE(line), its output) names that place's
    function and line."""
    digits = line[-9:-1]
    wanted = [entry.split(" ", 4) for entry in places.splitlines() if entry]
    if digits not in [entry[1] for entry in wanted]:
        raise CheckFailed(f"{what}, {failure}: reported at {digits}, where its check returns to "
                          f"{' '.join(entry[1] for entry in wanted)}")
    place = next(entry for entry in wanted if entry[1] == digits)
    traced = trace(line).splitlines()
    if traced[1:3] != [place[4], place[3]]:
        raise CheckFailed(f"{what}, {failure}: packaging/trace-report gives\n" + "\n".join(traced) +
                          f"\nwhere the check is at {place[3]} in {place[4]}")
    return (f"{what}, {failure}: reported at {digits}, the return point of its check, traced to "
            f"{place[3]} in {place[4]}")


def refuses_wrong_traces(what, artifact, line, symbols, work, traces):
    """packaging/trace-report (TRACES(symbols, artifact, line) is whether it
    traced) fails on the report LINE of ARTIFACT's program with its offset
    one byte off either way, with another program's symbol file in place of
    the program's, and without one. SYMBOLS is the unpacked symbol folder."""
    digits = line[-9:-1]
    for shifted in (int(digits, 16) - 1, int(digits, 16) + 1):
        shifted = f"{shifted:08X}"
        if traces(symbols, artifact, line.replace(digits, shifted)):
            raise CheckFailed(f"{what}: packaging/trace-report traces the offset {shifted}, one off the "
                              f"report's {digits}")
    rows = [row.split() for row in Path(symbols, "ARTIFACTS").read_text().splitlines()]
    own = next(row[0] for row in rows if row[1] == artifact)
    other = next((row[0] for row in rows if row[1] != artifact), None)
    copy = Path(tempfile.mkdtemp(prefix="run.", dir=work)) / Path(symbols).name
    shutil.copytree(symbols, copy, symlinks=True)
    debug = copy / ".build-id" / own[:2] / f"{own[2:]}.debug"
    # A release of one artifact has no other program's symbol file.
    if other is not None:
        shutil.copy(copy / ".build-id" / other[:2] / f"{other[2:]}.debug", debug)
        if traces(copy, artifact, line):
            raise CheckFailed(f"{what}: packaging/trace-report traces the report with another program's symbol "
                              "file")
    debug.unlink()
    if traces(copy, artifact, line):
        raise CheckFailed(f"{what}: packaging/trace-report traces the report without the program's symbol file")
    if other is None:
        return f"{what}: no trace with the offset one off or without its symbol file (no other program's to try)"
    return f"{what}: no trace with the offset one off, with another program's symbol file, or without one"


def check_documented_report(what, line, source, documents=REPORT_DOCUMENTS):
    """Each of DOCUMENTS (paths under SOURCE) shows a report's first line,
    and every one it shows is LINE, the report of WHAT's run. The manual
    page's escaped hyphens count as hyphens."""
    for name in documents:
        text = Path(source, name).read_text(encoding="utf-8").replace("\\-", "-")
        shown = SHOWN_REPORT.findall(text)
        if not shown:
            raise CheckFailed(f"{name}: shows no report line, where {what} reports \"{line}\"")
        for found in shown:
            if found != line:
                raise CheckFailed(f"{name}: shows \"{found}\", where {what} reports \"{line}\"")
    return f"{what}: its report is the one that {', '.join(documents)} show"
