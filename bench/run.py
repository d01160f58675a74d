#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
"""Benchmark of listings-rewrite against the I/O floor and the one-liners
users would run instead.

Builds the tool and the benchmark programs in Release mode (build-bench/),
generates listings files, checks that every contender produces the tool's
bytes, then runs each contender several times, in rotating order, and prints
the medians side by side. Each run starts after a sync, so that no command
pays for writing back the output of the one before. Instructions per input
byte come from callgrind, which counts the same on a busy machine as on an
idle one.

    bench/run.py [--size 200M] [--runs 11] [--dir DIR] [--no-callgrind]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build-bench"

MAWK = (r"""{ gsub(/\r/, ""); drop = prev && index($0, "<display-name");"""
        r""" prev = index($0, "<channel id=") > 0; if (!drop) print }""")
PERL = (r"""BEGIN { $\ = "\r\n" } chomp; tr/\r//d; $drop = $prev && index($_, "<display-name") >= 0;"""
        r""" $prev = index($_, "<channel id=") >= 0; print unless $drop""")


def build():
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(BUILD), "-DCMAKE_BUILD_TYPE=Release",
                    "-DLISTINGS_REWRITE_BENCH=ON", "-DLISTINGS_REWRITE_TESTS=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(BUILD), "-j2"], check=True, stdout=subprocess.DEVNULL)


def size_bytes(text):
    units = {"k": 1 << 10, "M": 1 << 20, "G": 1 << 30}
    return int(text[:-1]) * units[text[-1]] if text[-1] in units else int(text)


def generate(path, size, crlf=False):
    if not path.exists():
        with open(path, "wb") as out:
            args = [str(BUILD / "bench" / "generate-listings"), size] + (["crlf"] if crlf else [])
            subprocess.run(args, check=True, stdout=out)
    return path


def one_line(path, size):
    if not path.exists():
        chunk = b"<desc>" + b"x" * (1 << 20)
        with open(path, "wb") as out:
            left = size_bytes(size)
            while left > 0:
                out.write(chunk[:left])
                left -= len(chunk)
    return path


def measure(argv, cwd, stdout_path=None, env=None):
    """Runs argv; returns wall seconds, user and system CPU seconds, peak RSS in KiB.

    GNU time starts the command: a child forked from this Python process would
    count Python's pages in its peak RSS."""
    out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    result = subprocess.run(["/usr/bin/time", "-f", "%e %U %S %M"] + argv, cwd=cwd, stdout=out,
                            stderr=subprocess.PIPE, env=env)
    if stdout_path:
        out.close()
    if result.returncode != 0:
        sys.exit(f"{argv[0]} failed with {result.returncode}: {result.stderr.decode()}")
    wall, user, system, rss = result.stderr.decode().split()[-4:]
    return float(wall), float(user), float(system), int(rss)


class Contenders:
    """The commands compared on one input, each writing its own output file."""

    def __init__(self, work, listing):
        self.listing = listing
        self.dir = work / (listing.stem + "-run")
        self.dir.mkdir(exist_ok=True)
        link = self.dir / "xmltvListings.xml"
        if link.exists() or link.is_symlink():
            link.unlink()
        link.symlink_to(listing)
        self.tool_output = self.dir / "Listings.xml"
        measure([str(BUILD / "listings-rewrite")], self.dir)
        self.output_size = self.tool_output.stat().st_size
        inp = str(listing)
        self.commands = {
            "listings-rewrite": ([str(BUILD / "listings-rewrite")], None),
            "floor": ([str(BUILD / "bench" / "io-floor"), inp, str(self.dir / "floor.out"),
                       str(self.output_size)], None),
            "mawk": (["env", "LC_ALL=C", "mawk", "-v", "ORS=\r\n", MAWK, inp], self.dir / "mawk.out"),
            "perl": (["perl", "-ne", PERL, inp], self.dir / "perl.out"),
            "cat": (["cat", inp], self.dir / "cat.out"),
        }

    def check_outputs(self):
        expected = self.tool_output.read_bytes()
        for name in ("mawk", "perl"):
            argv, out = self.commands[name]
            measure(argv, self.dir, out)
            if out.read_bytes() != expected:
                sys.exit(f"{name} does not produce the tool's bytes on {self.listing.name}")

    def run(self, name, env=None):
        argv, out = self.commands[name]
        subprocess.run(["sync"], check=True)
        return measure(argv, self.dir, out, env)


def table(contenders, runs):
    names = list(contenders.commands)
    results = {name: [] for name in names}
    for round_ in range(runs):
        order = names[round_ % len(names):] + names[:round_ % len(names)]
        for name in order:
            results[name].append(contenders.run(name))
    medians = {name: [statistics.median(r[i] for r in results[name]) for i in range(3)]
               + [max(r[3] for r in results[name])] for name in names}
    print(f"\n{contenders.listing.name}: {contenders.listing.stat().st_size / 2**20:.0f} MiB in, "
          f"{contenders.output_size / 2**20:.0f} MiB out, median of {runs} runs")
    print(f"  {'command':<18}{'wall s':>9}{'user s':>9}{'sys s':>9}{'peak RSS KiB':>15}")
    for name in names:
        wall, user, system, rss = medians[name]
        print(f"  {name:<18}{wall:>9.3f}{user:>9.3f}{system:>9.3f}{rss:>15}")
    # Paired ratio: the median of the ratios of runs made in the same round.
    def ratios(a, b):
        return [x[0] / y[0] for x, y in zip(results[a], results[b])]
    def paired(a, b):
        return statistics.median(ratios(a, b))
    print(f"  wall tool/floor {paired('listings-rewrite', 'floor'):.3f}, "
          f"tool/mawk {paired('listings-rewrite', 'mawk'):.3f}, tool/perl {paired('listings-rewrite', 'perl'):.3f}")
    if runs >= 4:
        low, _, high = statistics.quantiles(ratios("listings-rewrite", "floor"), n=4)
        print(f"  tool/floor of the single rounds: quartiles {low:.3f} and {high:.3f}")
    return medians


def time_above_floor(contenders, runs):
    """Tells the tool's own work from what its system calls cost here: the
    writes are replaced by a stand-in that returns at once, or that makes a
    system call which does no work."""
    stand_in = BUILD / "bench" / "libwrite-stand-in.so"
    if not stand_in.exists():
        return
    modes = {"none": "writes returning at once", "getppid": "each write a system call doing nothing"}
    results = {(name, mode): [] for name in ("listings-rewrite", "floor") for mode in modes}
    for round_ in range(runs):
        keys = list(results)
        for key in keys[round_ % len(keys):] + keys[:round_ % len(keys)]:
            env = dict(os.environ, LD_PRELOAD=str(stand_in), LISTINGS_BENCH_WRITES=key[1])
            results[key].append(contenders.run(key[0], env))
    print(f"\nWhere the time above the floor goes ({contenders.listing.name}, median of {runs} runs)")
    print(f"  {'':<56}{'wall s':>9}{'user s':>9}{'sys s':>9}")
    for (name, mode), rows in results.items():
        wall, user, system = (statistics.median(r[i] for r in rows) for i in range(3))
        print(f"  {name + ', ' + modes[mode]:<56}{wall:>9.3f}{user:>9.3f}{system:>9.3f}")
    gap = statistics.median(t[0] - f[0] for t, f in zip(results[("listings-rewrite", "getppid")],
                                                       results[("floor", "getppid")]))
    print(f"  tool - floor, each write a system call doing nothing: {gap:.3f} s (median of the rounds)")


def instructions(argv, cwd):
    with tempfile.NamedTemporaryFile() as out:
        result = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out.name}"] + argv,
                                cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
    for line in result.stderr.decode().splitlines():
        if "Collected :" in line:
            return int(line.split(":")[-1])
    sys.exit("callgrind counted nothing")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--size", default="200M", help="size of the main listings files (default 200M)")
    parser.add_argument("--runs", type=int, default=11, help="runs of each command (default 11)")
    parser.add_argument("--dir", default=os.path.join(tempfile.gettempdir(), "listings-rewrite-bench"),
                        help="where the files go; kept for the next run")
    parser.add_argument("--no-callgrind", action="store_true", help="skip the instruction counts")
    args = parser.parse_args()
    for tool in ("/usr/bin/time", "mawk", "perl", "cat") + (() if args.no_callgrind else ("valgrind",)):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is needed")

    build()
    work = Path(args.dir)
    work.mkdir(parents=True, exist_ok=True)
    print(f"machine: {os.cpu_count()} cores, {os.uname().machine}, {os.uname().release}; files in {work}")

    lf = generate(work / f"lf-{args.size}.xml", args.size)
    crlf = generate(work / f"crlf-{args.size}.xml", args.size, crlf=True)
    for listing in (lf, crlf):
        contenders = Contenders(work, listing)
        contenders.check_outputs()
        table(contenders, args.runs)

    time_above_floor(Contenders(work, lf), args.runs)

    print("\nPeak resident memory of listings-rewrite, as GNU time reports it")
    small = generate(work / "lf-20M.xml", "20M")
    line = one_line(work / "one-line-100M.xml", "100M")
    for listing in (small, lf, line):
        rss = Contenders(work, listing).run("listings-rewrite")[3]
        size = listing.stat().st_size
        print(f"  {listing.name:<22}{rss:>9} KiB  ({rss * 1024 / size:.2f} x the input)")

    if not args.no_callgrind:
        print("\nInstructions per input byte (callgrind, user space, whole run)")
        for listing in (lf, crlf):
            contenders = Contenders(work, listing)
            size = listing.stat().st_size
            for name in ("listings-rewrite", "floor"):
                count = instructions(contenders.commands[name][0], contenders.dir)
                print(f"  {listing.name:<14}{name:<18}{count:>14,} instructions  {count / size:.2f} per byte")


if __name__ == "__main__":
    main()
