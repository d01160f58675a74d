# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
"""packaging/make-release: makes the release of the source tree's targets
into one folder and checks every artifact in it (the program's own text
says what and how)."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from . import apt_repository, assemble, builds, checks, oci, oci_checks, record
from .checks import CheckFailed

SOURCE = Path(__file__).resolve().parent.parent.parent
sys.path.insert(0, str(SOURCE / "packaging"))
import binfmt  # noqa: E402
import linked_packages  # noqa: E402
import targets as table  # noqa: E402

USAGE = ("usage: packaging/make-release [--sign KEY | --unchecked] [--with-sources] [--target NAME]... "
         "[DIST_DIR]")
TARBALL_FILES = ("bin/listings-rewrite", "share/man/man1/listings-rewrite.1", "share/doc/listings-rewrite/README.md",
                 "share/doc/listings-rewrite/guide.md",
                 "share/doc/listings-rewrite/LICENSE", "share/doc/listings-rewrite/THIRD-PARTY-NOTICES",
                 "bin/tv_grab_listings_rewrite", "share/man/man1/tv_grab_listings_rewrite.1")
# The XMLTV grabber, and the files of a .deb that its own checks do not read.
GRABBER = "packaging/tv_grab_listings_rewrite"
DEB_FILES = ("usr/bin/tv_grab_listings_rewrite", "usr/share/man/man1/tv_grab_listings_rewrite.1.gz",
             "usr/share/man/man1/listings-rewrite.1.gz", "usr/share/doc/listings-rewrite/README.md",
             "usr/share/doc/listings-rewrite/guide.md")
WINE_SERVERS = ("/usr/lib/wine/wineserver64", "/usr/lib/wine/wineserver32", "/usr/lib/wine/wineserver")


def say(line):
    print(line, flush=True)


def usage_error(message=None):
    if message:
        print(f"make-release: {message}", file=sys.stderr)
    print(USAGE, file=sys.stderr)
    sys.exit(2)


def run(command, **options):
    """Runs a step of the release that must not fail."""
    checks.run_check("make-release", [str(part) for part in command], **options)


def parse(argv):
    """The options, in the order they are given: --sign checks its key at
    once, before minutes of builds."""
    key, checked, with_sources, names, rest = None, True, False, [], []
    at = 0
    while at < len(argv):
        word = argv[at]
        if word in ("--sign", "--target"):
            if at + 1 >= len(argv) or not argv[at + 1]:
                usage_error()
            value = argv[at + 1]
            at += 2
            if word == "--sign":
                if not checked:
                    usage_error()
                key = value
                run([SOURCE / "packaging/sign-release", key])
            else:
                names.append(value)
        elif word == "--unchecked":
            if key is not None:
                usage_error()
            checked = False
            at += 1
        elif word == "--with-sources":
            with_sources = True
            at += 1
        elif word.startswith("-"):
            usage_error()
        else:
            rest = argv[at:]
            break
    if len(rest) > 1:
        usage_error()
    return key, checked, with_sources, names, rest[0] if rest else None


def lanes_wanted():
    """The lanes of builds side by side, LISTINGS_REWRITE_RELEASE_LANES (a
    whole number of at least 1) or 2: read before anything is built or
    removed."""
    value = os.environ.get("LISTINGS_REWRITE_RELEASE_LANES") or "2"
    if not value.isdigit() or int(value) < 1:
        usage_error(f"LISTINGS_REWRITE_RELEASE_LANES is {value!r}, not a whole number of at least 1")
    return int(value)


def chosen_targets(names):
    every = table.targets()
    if not names:
        return every
    known = {t.name for t in every}
    for name in names:
        if name not in known:
            usage_error(f"no target {name}: one of {', '.join(t.name for t in every)}")
    return [t for t in every if t.name in names]


def main(argv):
    sys.stdout.reconfigure(line_buffering=True)
    key, checked, with_sources, names, dist = parse(argv)
    chosen = chosen_targets(names)
    lanes = lanes_wanted()
    # A release to be signed, and so published, names the project's real
    # address. Without its sources it stands on the notices' written offer
    # too, whose contact receives mail. An unsigned one is warned of both at
    # its end.
    if key is not None:
        run([SOURCE / "packaging/check-offer-contact", "--homepage"])
    if not with_sources and key is not None:
        run([SOURCE / "packaging/check-offer-contact"])
    # A link to the folder, as the folder it names.
    dist = Path(os.path.realpath(dist or SOURCE / "dist"))
    work = SOURCE / "build-release"
    os.environ["LC_ALL"] = "C"
    if shutil.which("git") is None:
        raise CheckFailed("make-release: git is missing (apt-get install git): the release takes its date and the "
                          "commit of its build record from git")
    if subprocess.run(["git", "-C", str(SOURCE), "rev-parse", "--verify", "--quiet", "HEAD"],
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
        raise CheckFailed(f"make-release: {SOURCE} is not a git checkout with a commit: the release takes its date "
                          "and the commit of its build record from git (git clone the source)")
    if not os.environ.get("SOURCE_DATE_EPOCH"):
        os.environ["SOURCE_DATE_EPOCH"] = record.output(["git", "-C", str(SOURCE), "log", "-1", "--format=%ct"]).strip()
    epoch = os.environ["SOURCE_DATE_EPOCH"]
    started = time.monotonic()

    made = builds.plan(chosen, work)
    work.mkdir(parents=True, exist_ok=True)
    for path in work.iterdir():
        if path.name not in ("wine", "sources"):
            if path.is_dir() and not path.is_symlink():
                shutil.rmtree(path)
            else:
                path.unlink()
    builds.make_all(made, SOURCE, work, lanes)
    say(f"built in {int(time.monotonic() - started)} s")

    version = builds.version_of(made)
    assemble.copy_artifacts(made, dist)
    # The container images, of the tarballs' programs.
    images = oci.make_release_archive(made, dist, version, record.commit_of(SOURCE), epoch)
    symbols = assemble.symbols_archive(made, work, dist, version, epoch)
    sources = assemble.lgpl_sources(SOURCE, made)
    if with_sources:
        assemble.fetch_sources(SOURCE, work, dist, sources)
    # The folder is a flat apt repository of its .debs too.
    debs = [build.target.name for build in made if build.kind == "deb"]
    if debs:
        apt_repository.write(dist, debs, epoch)
    text = record.write_record(SOURCE, work, version, made, sources, with_sources, epoch)
    text += record.images_section(images, oci.release_images(made, dist))
    (dist / "BUILD-RECORD.txt").write_text(text)
    # The bill of materials, from the record's facts and the files beside it.
    bill = f"listings-rewrite-{version}.cdx.json"
    with open(dist / bill, "wb") as out:
        run([sys.executable, SOURCE / "packaging/bill-of-materials", "write", dist, version], stdout=out)
    assemble.write_sums(dist)
    say(checks.check_checksums_list(dist, SOURCE / "packaging/check-checksums-list"))
    assemble.date_files(dist, epoch)
    if not checked:
        say(f"release {version}: {len(made)} artifacts, their symbol files, SHA256SUMS and BUILD-RECORD.txt in "
            f"{dist}, made in {int(time.monotonic() - started)} s; not checked, not signed")
        return 0

    Release(work, dist, version, symbols, made, sources, with_sources, text, images).check()

    if key is not None:
        run([SOURCE / "packaging/sign-release", key, dist])
        signed = "SHA256SUMS signed in SHA256SUMS.asc"
    else:
        signed = "not signed (packaging/make-release --sign KEY signs it)"
    run([SOURCE / "packaging/check-offer-contact", "--homepage", "--warn"])
    if not with_sources:
        run([SOURCE / "packaging/check-offer-contact", "--warn"])
    say(f"release {version}: {len(made)} artifacts, their symbol files, SHA256SUMS and BUILD-RECORD.txt in "
        f"{dist}, made and checked in {int(time.monotonic() - started)} s; {signed}")
    return 0


class Release:
    """The checks of a release made in DIST from the builds in WORK."""

    def __init__(self, work, dist, version, symbols, made, sources, with_sources, text, images=None):
        self.work, self.dist, self.version, self.symbols = work, dist, version, symbols
        self.images = images
        self.made, self.sources, self.with_sources, self.record = made, sources, with_sources, text
        self.expected = work / "expected-Listings.xml"
        self.traces = work / "traces"

    def check(self):
        say("== checks")
        debs = sorted(self.dist.glob("*.deb"))
        if debs:
            checks.run_check("lintian", ["lintian", "--fail-on", "error,warning", *map(str, debs)])
            say(f"lintian: no error or warning in {len(debs)} packages")
        self.check_bill()
        self.check_sources()
        with open(self.expected, "wb") as out:
            run(["awk", "-f", SOURCE / "tests/rewrite_model.awk", SOURCE / "examples/xmltvListings.xml"], stdout=out)
        # The release's symbol files, unpacked once, for the traces.
        shutil.rmtree(self.traces, ignore_errors=True)
        self.traces.mkdir(parents=True)
        run(["tar", "-xJf", self.dist / f"{self.symbols}.tar.xz", "-C", self.traces])
        for build in self.made:
            if build.kind == "deb":
                self.check_deb(build)
            elif build.kind == "tarball":
                self.check_tarball(build)
        if self.images:
            self.check_images()
        zips = [build for build in self.made if build.kind == "zip"]
        if zips:
            self.check_zips(zips)

    def check_bill(self):
        """The bill of materials: CycloneDX 1.5 by the CycloneDX project's own
        validator (from the npm registry, at the versions of
        packaging/sbom/package-lock.json), every file of the release in it with
        the checksum of SHA256SUMS, and in each artifact the record's packages."""
        log = self.work / "npm.log"
        with open(log, "wb") as out:
            status = subprocess.run(["npm", "ci", "--omit=optional", "--ignore-scripts", "--no-audit", "--no-fund"],
                                    cwd=SOURCE / "packaging/sbom", stdout=out, stderr=subprocess.STDOUT).returncode
        if status != 0:
            sys.stderr.buffer.write(log.read_bytes())
            raise CheckFailed("make-release: cannot install the validator of the bill of materials "
                              "(npm ci in packaging/sbom)")
        bill = self.dist / f"listings-rewrite-{self.version}.cdx.json"
        checks.run_check(bill.name, ["node", str(SOURCE / "packaging/sbom/validate.mjs"), str(bill)])
        checks.run_check(bill.name, [sys.executable, str(SOURCE / "packaging/bill-of-materials"), "check",
                                     str(self.dist), str(bill)])

    def check_sources(self):
        if not self.sources:
            return
        if self.with_sources:
            checks.run_check("the release's source packages",
                             [str(SOURCE / "packaging/check-sources"), str(self.dist), *self.sources])
            return
        # The source that the written offer names is where the notices say:
        # each package of that version in the Debian archive's signed index.
        done = subprocess.run([str(SOURCE / "packaging/fetch-source"), "--uris", *self.sources],
                              stdout=subprocess.PIPE, text=True)
        if done.returncode != 0:
            raise CheckFailed(f"the written offer's source packages, {' '.join(self.sources)}: "
                              f"packaging/fetch-source --uris failed with status {done.returncode}")
        say(f"the written offer's source packages, {' '.join(self.sources)}, are in Debian's archive: "
            f"{len(done.stdout.splitlines())} files")

    def unpacked(self, build):
        place = self.work / "unpacked" / build.name
        place.mkdir(parents=True, exist_ok=True)
        return place

    def check_deb(self, build):
        target = build.target
        deb = self.dist / build.artifact
        checks.check_deb_fields(deb, target, checks.control_field(SOURCE / "packaging/control", "Homepage"))
        unpacked = self.unpacked(build)
        run(["dpkg-deb", "-x", deb, unpacked])
        checks.check_files(build.artifact, unpacked, DEB_FILES)
        say(checks.check_grabber(build.artifact, unpacked / "usr/bin/tv_grab_listings_rewrite", SOURCE / GRABBER,
                                 self.version))
        program = unpacked / "usr/bin/listings-rewrite"
        checks.check_header(str(deb), program, target)
        say(f"{build.artifact}: Architecture, Depends and the program's ELF header as packaging/targets.toml says, "
            "Homepage as packaging/control")
        command, what, env = [str(program)], f"the {target.name} .deb", None
        if target.emulator:
            command = [f"/usr/bin/{target.emulator}", "-L", str(self.work / f"runtime-{target.name}/root"), *command]
            what += f", under {target.emulator}"
            env = self.cpu_env(target)
            if target.qemu_cpu:
                what += f" as {target.qemu_cpu}"
        say(checks.check_sample(what, command, SOURCE / "examples/xmltvListings.xml", self.expected, self.work, env))
        self.check_reports(what, build, program, command, env)

    def cpu_env(self, target):
        """The environment of the emulated runs: qemu emulates the table's
        processor (the armel programs run as on the oldest board they are
        for)."""
        if not target.qemu_cpu:
            return None
        return dict(os.environ, QEMU_CPU=target.qemu_cpu)

    def check_tarball(self, build):
        target = build.target
        folder = build.artifact.removesuffix(".tar.gz")
        unpacked = self.unpacked(build)
        run(["tar", "-xzf", self.dist / build.artifact, "-C", unpacked])
        checks.check_files(build.artifact, unpacked / folder, TARBALL_FILES)
        say(checks.check_grabber(build.artifact, unpacked / folder / "bin/tv_grab_listings_rewrite", SOURCE / GRABBER,
                                 self.version))
        program = unpacked / folder / "bin/listings-rewrite"
        checks.check_header(build.artifact, program, target)
        notices = unpacked / folder / "share/doc/listings-rewrite/THIRD-PARTY-NOTICES"
        self.check_notices(build, notices)
        emulator = [f"/usr/bin/{target.emulator}-static"] if target.emulator else []
        env = self.cpu_env(target)
        status = subprocess.run(["sh", str(SOURCE / "tests/static_in_empty_root.sh"), str(program),
                                 str(SOURCE / "examples"), str(SOURCE / "tests/rewrite_model.awk"), *emulator],
                                env=env).returncode
        if status != 0:
            raise CheckFailed(f"{build.artifact}: the empty-root check gave {status}")
        self.check_reports(build.artifact, build, program, [*emulator, str(program)], env)

    def check_notices(self, build, notices):
        """The notices name what the record names for the artifact, and just
        the packages that the program's link took code from, as the link map
        beside the built program says."""
        recorded = checks.recorded_code_of_others(self.record, build.artifact)
        link_map = build.folder / "listings-rewrite.map"
        if not link_map.is_file():
            raise CheckFailed(f"{build.artifact}: its build {build.name} left no link map {link_map.name}")

        def linked(named):
            try:
                taken = linked_packages.linked_packages(link_map, build.folder)
                linked_packages.check_notices_linked(build.artifact, named, taken)
            except linked_packages.CheckFailed as failure:
                raise CheckFailed(str(failure)) from None
        say(checks.check_notices(build.artifact, notices, recorded, linked))

    def check_reports(self, what, build, shipped, command, env):
        """The program SHIPPED, run by COMMAND, is its build's program
        stripped; each of its two failing runs reports exactly the return
        point of its check, as the build's disassembly and line table put it
        (tests/report_places.py), and packaging/trace-report traces it there
        with the release's symbol files, and nowhere else."""
        folder = build.folder
        built = folder / ("listings-rewrite.exe" if build.kind == "zip" else "listings-rewrite")
        objdump = builds.cache_entry(folder, "CMAKE_OBJDUMP")
        addr2line = builds.cache_entry(folder, "CMAKE_ADDR2LINE")
        checks.check_stripped(what, built, shipped, builds.cache_entry(folder, "CMAKE_STRIP"),
                              builds.cache_entry(folder, "CMAKE_OBJCOPY"), self.work)
        symbols = self.traces / self.symbols
        line = None
        for failure, place, message in checks.FAILURES:
            run_dir = Path(tempfile.mkdtemp(prefix="run.", dir=self.work))
            if place == "check-create-output":
                shutil.copy(SOURCE / "examples/xmltvListings.xml", run_dir)
                (run_dir / "Listings.xml").mkdir()
            done = subprocess.run(command, cwd=run_dir, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            line = checks.report_line(what, failure, done.returncode, done.stderr, message)
            places = record.output([sys.executable, str(SOURCE / "tests/report_places.py"), "--objdump", objdump,
                                    "--addr2line", addr2line, "--source", str(SOURCE), str(built), place])
            say(checks.check_report(what, failure, line, places, lambda line: trace(symbols, build.artifact, line)))
            if (build.target.name, build.kind, failure) == checks.DOCUMENTED_REPORT:
                say(checks.check_documented_report(f"{what}, {failure}", line, SOURCE))
        say(checks.refuses_wrong_traces(what, build.artifact, line, symbols, self.work, traces))

    def check_images(self):
        """The container image archive: its layout and images as the
        release's tarballs and the table give them (oci_checks.check_layout);
        podman loads it, and each image that this machine can run, natively
        or through a static emulator's binfmt_misc entry, rewrites the
        sample and reports a missing input as its tarball's program does."""
        archive = self.dist / self.images
        tarballs = [build for build in self.made if build.kind == "tarball" and build.target.oci is not None]
        licences = [path.stem for path in (SOURCE / "LICENSES").glob("*.txt")]
        if len(licences) != 1:
            raise CheckFailed(f"make-release: LICENSES/ holds {licences}, not our one licence")
        epoch = os.environ["SOURCE_DATE_EPOCH"]
        oci_checks.check_layout(archive, [(build.target, self.dist / build.artifact) for build in tarballs],
                                self.version, record.commit_of(SOURCE), epoch, licences[0], self.work)
        say(f"{archive.name}: an image for each of {', '.join(build.target.platform for build in tarballs)}, "
            "each with its tarball's program and texts, its target's ELF header, and the release's labels")
        podman = oci_checks.ContainerRun(self.work)
        try:
            native = [build.target for build in tarballs if not build.target.emulator]
            if native:
                say(oci_checks.check_load(podman, archive, self.version, native[0]))
            else:
                say(f"{archive.name}: not loaded with podman load, which takes this machine's image: the release "
                    "has none")
            for build in tarballs:
                target = build.target
                if target.emulator == binfmt.WINE_ENTRY:
                    say(f"{archive.name}, {target.platform}: not run, as the kernel hands its programs to "
                        f"{target.emulator}, not to a static emulator; its ELF header is checked")
                    continue
                say(oci_checks.check_image_runs(podman, archive, target, SOURCE / "examples/xmltvListings.xml",
                                                self.expected, self.outside_report(build), self.work))
        finally:
            podman.close()

    def outside_report(self, build):
        """The standard error of the tarball's program (check_tarball
        unpacked it) run without its input, under its static emulator."""
        target = build.target
        program = self.unpacked(build) / build.artifact.removesuffix(".tar.gz") / "bin/listings-rewrite"
        emulator = [f"/usr/bin/{target.emulator}-static"] if target.emulator else []
        empty = Path(tempfile.mkdtemp(prefix="run.", dir=self.work))
        done = subprocess.run([*emulator, str(program)], cwd=empty, env=self.cpu_env(target),
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if done.returncode != 1:
            raise CheckFailed(f"{build.artifact}: without its input, exit status {done.returncode}, not 1")
        return done.stderr

    def check_zips(self, zips):
        # The Wine server itself, as the Wine tests use it.
        server = next((s for s in WINE_SERVERS if os.access(s, os.X_OK)), WINE_SERVERS[-1])
        prefixes = Path(os.environ.get("LISTINGS_REWRITE_WINE_PREFIXES") or self.work / "wine")
        for build in zips:
            self.check_zip(build, server, prefixes)

    def check_zip(self, build, server, prefixes):
        target = build.target
        bits = target.name.removeprefix("win")
        zip_path = self.dist / build.artifact
        checks.run_check(build.artifact, ["cmake", f"-DZIP={zip_path}", f"-DWORK_DIR={self.work}/zip-check-{bits}",
                                          "-P", str(SOURCE / "packaging/check-zip.cmake")])
        unpacked = self.unpacked(build)
        run(["unzip", "-q", zip_path, "-d", unpacked])
        folder = unpacked / build.artifact.removesuffix(".zip")
        self.check_notices(build, folder / "THIRD-PARTY-NOTICES.txt")
        program = folder / "listings-rewrite.exe"
        checks.check_header(build.artifact, program, target)
        loader = "/usr/lib/wine/wine64" if target.pe["magic"] == 0x20B else "/usr/lib/wine/wine"
        prefix = prefixes / f"wineprefix-{target.name}"
        os.environ.update(WINEPREFIX=str(prefix), WINEARCH=target.name, WINEDEBUG="-all",
                          WINEDLLOVERRIDES="mscoree,mshtml=",
                          # Room below which qemu keeps the 32-bit address space,
                          # as the Wine tests give it: Wine maps its shared data there.
                          QEMU_RESERVED_VA="0x81000000")
        # One Wine server of our own for the prefix, started before anything
        # else runs in it, once any other has ended: a server the tests left
        # ends a minute after their last run; one still there after two is
        # ended here, with whatever keeps it.
        prefix.mkdir(parents=True, exist_ok=True)
        waited = time.monotonic()
        status = subprocess.run(["timeout", "-k", "30", "120", server, "-w"]).returncode
        if status == 0:
            say(f"{target.name}: the Wine server of {prefix} free after {int(time.monotonic() - waited)} s")
        elif status in (124, 137):
            subprocess.run([server, "-k"])
            if subprocess.run(["timeout", "-k", "30", "60", server, "-w"]).returncode != 0:
                raise CheckFailed(f"{target.name}: the Wine server of {prefix} does not end")
            say(f"{target.name}: the Wine server of {prefix} still running after 120 s, ended")
        else:
            raise CheckFailed(f"{target.name}: waiting for the Wine server of {prefix} gave {status}")
        # The server and the programs that Wine starts in the background
        # outlive what starts them: they get none of our streams, each wait on
        # them has a limit, and they end with the release whatever way it ends.
        quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            run([server, "-p60"], **quiet)
            if not (prefix / "system.reg").is_file():
                say(f"making the Wine prefix {prefix} (minutes)")
                run(["timeout", "-k", "30", "900", loader, "wineboot", "-i"], **quiet)
            run(["timeout", "-k", "30", "900", loader, "wineboot"], **quiet)
            command = ["timeout", "-k", "30", "300", loader, str(program)]
            what = f"the {target.name} zip, under Wine"
            say(checks.check_sample(what, command, SOURCE / "examples/xmltvListings.xml", self.expected, self.work))
            self.check_reports(what, build, program, command, None)
            run([server, "-k"])
        finally:
            subprocess.run([server, "-k"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def trace(symbols, artifact, line):
    """packaging/trace-report's output on the report LINE, or CheckFailed."""
    done = subprocess.run([str(SOURCE / "packaging/trace-report"), str(symbols), artifact, line],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        raise CheckFailed(f"{artifact}: packaging/trace-report cannot trace {line}: {done.stderr.strip()}")
    return done.stdout


def traces(symbols, artifact, line):
    """Whether packaging/trace-report traces the report LINE."""
    return subprocess.run([str(SOURCE / "packaging/trace-report"), str(symbols), artifact, line],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def entry(argv):
    try:
        return main(argv)
    except CheckFailed as failure:
        print(failure, file=sys.stderr)
        return 1
    except subprocess.CalledProcessError as failure:
        print(f"make-release: {' '.join(map(str, failure.cmd))} failed with status {failure.returncode}",
              file=sys.stderr)
        return 1
    except OSError as failure:
        # A tool that is missing, a file that cannot be read or written.
        print(f"make-release: {failure}", file=sys.stderr)
        return 1
