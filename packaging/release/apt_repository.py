# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
"""The release folder as a flat apt repository: Packages, the index of its
.debs, and Release, which names Packages by size and SHA-256, written
beside the .debs so that a web server that serves the folder serves the
repository. packaging/sign-release signs Release into InRelease and
Release.gpg; packaging/check-apt-repository checks the whole with apt."""

import subprocess
import time
from pathlib import Path

from .assemble import digests
from .checks import CheckFailed

# Who the repository is, for a user's pins and unattended upgrades. apt
# refuses an update whose Origin or Label differ from the last one it read,
# so these stay the same in every release. A flat repository has no Suite
# or Codename: apt asks for none, and "stable" would match Debian's pins.
ORIGIN = "listings-rewrite"
LABEL = "listings-rewrite"
DESCRIPTION = "listings-rewrite, the release's packages for every Linux processor"
INDEXES = ("Packages",)
DAYS = ("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun")
MONTHS = ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec")


def control(deb):
    """The control fields of the .deb DEB, as dpkg-deb prints them, in
    their order; one newline at the end."""
    done = subprocess.run(["dpkg-deb", "--field", str(deb)], capture_output=True, text=True)
    if done.returncode != 0:
        raise CheckFailed(f"{deb}: dpkg-deb cannot read its control fields: {done.stderr.strip()}")
    return done.stdout.rstrip("\n") + "\n"


def packages_text(dist):
    """Packages: a stanza for each .deb of DIST, in byte order of the
    names, each its control fields then Filename, Size, MD5sum and
    SHA256."""
    debs = sorted(Path(dist).glob("*.deb"), key=lambda path: path.name.encode())
    stanzas = []
    for deb in debs:
        md5, sha256 = digests(deb, "md5", "sha256")
        stanzas.append(control(deb) + f"Filename: {deb.name}\nSize: {deb.stat().st_size}\n"
                       f"MD5sum: {md5}\nSHA256: {sha256}\n")
    return "\n".join(stanzas)


def rfc2822(epoch):
    """The time EPOCH as Release's Date gives it, in UTC, in English
    whatever the locale."""
    t = time.gmtime(int(epoch))
    return (f"{DAYS[t.tm_wday]}, {t.tm_mday:02} {MONTHS[t.tm_mon - 1]} {t.tm_year} "
            f"{t.tm_hour:02}:{t.tm_min:02}:{t.tm_sec:02} UTC")


def release_text(dist, architectures, epoch):
    """Release, dated at EPOCH, for ARCHITECTURES, naming each index of
    DIST by size and SHA-256. It has no Valid-Until: a release stays good
    until the next one replaces it."""
    lines = [f"Origin: {ORIGIN}", f"Label: {LABEL}", f"Date: {rfc2822(epoch)}",
             f"Architectures: {' '.join(architectures)}", f"Description: {DESCRIPTION}", "SHA256:"]
    for name in INDEXES:
        path = Path(dist, name)
        lines.append(f" {digests(path, 'sha256')[0]} {path.stat().st_size:>8} {name}")
    return "".join(line + "\n" for line in lines)


def write(dist, architectures, epoch):
    """Writes Packages and Release into DIST, which holds the .debs of
    ARCHITECTURES (the Debian names, in the table's order)."""
    Path(dist, "Packages").write_text(packages_text(dist))
    Path(dist, "Release").write_text(release_text(dist, architectures, epoch))
