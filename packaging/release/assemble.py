# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
"""The release folder: the artifacts, the symbols archive, the LGPL code's
source (with --with-sources), BUILD-RECORD.txt, the bill of materials and
SHA256SUMS, every file dated at SOURCE_DATE_EPOCH."""

import hashlib
import os
import shutil
import subprocess
from pathlib import Path

from .checks import CheckFailed
from .record import compiler_of, output


def copy_artifacts(builds, dist):
    if dist.is_dir():
        shutil.rmtree(dist)
    elif dist.exists():
        raise CheckFailed(f"make-release: {dist} is not a folder")
    dist.mkdir(parents=True)
    for build in builds:
        shutil.copy(build.folder / build.artifact, dist / build.artifact)


def symbols_archive(builds, work, dist, version, epoch):
    """listings-rewrite-VERSION-symbols.tar.xz: the symbol file of each
    artifact's program, which its build kept apart (packaging/reproducible.cmake,
    keep_symbols), under .build-id/ as debuggers look for them, and ARTIFACTS,
    the build id of each artifact's program by the artifact's name; made as
    the tarballs are. Gives the archive's folder name."""
    symbols = f"listings-rewrite-{version}-symbols"
    place = work / "symbols"
    shutil.rmtree(place, ignore_errors=True)
    (place / symbols).mkdir(parents=True)
    rows = []
    for build in builds:
        kept = build.folder / "symbols"
        shutil.copytree(kept / ".build-id", place / symbols / ".build-id", dirs_exist_ok=True, symlinks=True)
        rows.append((Path(kept, "build-id").read_text().strip(), build.artifact))
    rows.sort(key=lambda row: row[1].encode())
    listing = "".join(f"{build_id}  {name}\n" for build_id, name in rows)
    (place / symbols / "ARTIFACTS").write_text(listing)
    if len({build_id for build_id, _ in rows}) != len(rows):
        raise CheckFailed(f"make-release: two programs of the release share a build id:\n{listing}")
    subprocess.run(["chmod", "-R", "u=rwX,go=rX", str(place)], check=True)
    subprocess.run(["find", str(place), "-exec", "touch", "-h", "-d", f"@{epoch}", "{}", "+"], check=True)
    with open(dist / f"{symbols}.tar.xz", "wb") as out:
        tar = subprocess.Popen(["tar", "--create", "--format=gnu", "--sort=name", "--owner=0", "--group=0",
                                "--numeric-owner", f"--mtime=@{epoch}", f"--directory={place}", symbols],
                               stdout=subprocess.PIPE)
        xz = subprocess.run(["xz", "-9", "-T1"], stdin=tar.stdout, stdout=out)
        tar.stdout.close()
        if tar.wait() != 0 or xz.returncode != 0:
            raise CheckFailed(f"make-release: the symbols archive {symbols}.tar.xz failed")
    return symbols


def lgpl_sources(source, builds):
    """The Debian source packages ("NAME=VERSION") of the LGPL code linked
    into the static Linux programs, each once, in byte order."""
    named = set()
    for build in builds:
        if build.kind != "tarball":
            continue
        listed = output([str(source / "packaging/third-party-notices"), "--sources", compiler_of(build.folder)])
        if not listed.strip():
            raise CheckFailed(f"make-release: {build.name}/{build.artifact}: no source package named for its C library")
        named.update(line for line in listed.splitlines())
    return sorted(named, key=str.encode)


def fetch_sources(source, work, dist, names):
    """Puts each source package's .dsc and the files it names beside the
    artifacts, from LISTINGS_REWRITE_SOURCES (fetched there once)."""
    cache = Path(os.environ.get("LISTINGS_REWRITE_SOURCES") or work / "sources")
    files = output([str(source / "packaging/fetch-source"), str(cache), *names])
    for file in files.splitlines():
        shutil.copy(cache / file, dist / file)


def digests(path, *algorithms):
    """The digests of the file PATH by each of ALGORITHMS (hashlib's
    names), in hex, from one reading of it."""
    found = [hashlib.new(algorithm) for algorithm in algorithms]
    with open(path, "rb") as file:
        for block in iter(lambda: file.read(1 << 20), b""):
            for digest in found:
                digest.update(block)
    return tuple(digest.hexdigest() for digest in found)


def write_sums(dist):
    """SHA256SUMS over every file of DIST but the record, in byte order of
    the names, as sha256sum writes it."""
    names = sorted((p.name for p in dist.iterdir() if p.name != "BUILD-RECORD.txt"), key=str.encode)
    lines = [f"{digests(dist / name, 'sha256')[0]}  {name}\n" for name in names]
    (dist / "SHA256SUMS").write_text("".join(lines))


def date_files(dist, epoch):
    for path in dist.iterdir():
        os.utime(path, (int(epoch), int(epoch)))
