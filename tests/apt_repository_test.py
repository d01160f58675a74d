#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
"""The release folder as a signed apt repository: a tiny one, a small .deb
for every Linux architecture of the table, indexed by make-release's own
code (packaging/release/apt_repository.py) and signed by
packaging/sign-release with a key made here, passes
packaging/check-apt-repository, which runs apt itself; each wrong one below
fails it, saying why. Release's Date is the table's text for its epoch.

    apt_repository_test.py SOURCE_DIR
"""

import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SOURCE = Path(sys.argv.pop(1) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent).resolve()
sys.path.insert(0, str(SOURCE / "packaging"))
from release import apt_repository, assemble  # noqa: E402
import targets  # noqa: E402
from small_deb import make_deb  # noqa: E402

CHECK = SOURCE / "packaging/check-apt-repository"
SIGN = SOURCE / "packaging/sign-release"
EPOCH = 1760000000
ARCHS = [t.name for t in targets.targets() if t.system == "linux" and "deb" in t.artifacts]
KEY = "release <release@listings-rewrite.invalid>"
OTHER = "other <other@listings-rewrite.invalid>"


def change_byte(path):
    data = bytearray(path.read_bytes())
    data[len(data) // 2] ^= 0x01
    path.write_bytes(bytes(data))


class AptRepository(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = Path(tempfile.mkdtemp(prefix="apt-repository."))
        home = cls.dir / "gnupg"
        home.mkdir(mode=0o700)
        cls.env = dict(os.environ, GNUPGHOME=str(home))
        for user in (KEY, OTHER):
            subprocess.run(["gpg", "--batch", "--quiet", "--passphrase", "", "--quick-gen-key", user, "ed25519",
                            "sign", "1d"], env=cls.env, check=True, stderr=subprocess.DEVNULL)
        listing = subprocess.run(["gpg", "--batch", "--with-colons", "--list-secret-keys", KEY], env=cls.env,
                                 check=True, stdout=subprocess.PIPE, text=True).stdout
        cls.fingerprint = next(line.split(":")[9] for line in listing.splitlines() if line.startswith("fpr:"))
        cls.dist = cls.dir / "dist"
        cls.dist.mkdir()
        for arch in ARCHS:
            make_deb(cls.dir / f"tree-{arch}", cls.dist / f"listings-rewrite_1.2.3_{arch}.deb",
                     {"Package": "listings-rewrite", "Version": "1.2.3", "Architecture": arch,
                      "Maintainer": "someone <someone@example.org>", "Description": "test\n test"})
        apt_repository.write(cls.dist, ARCHS, EPOCH)
        assemble.write_sums(cls.dist)
        (cls.dist / "BUILD-RECORD.txt").write_text("listings-rewrite 1.2.3: how this release was built\n")
        cls.sign(cls.dist)

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["gpgconf", "--kill", "gpg-agent"], env=cls.env)
        shutil.rmtree(cls.dir)

    @classmethod
    def sign(cls, dist):
        subprocess.run([str(SIGN), KEY, str(dist)], env=cls.env, check=True, stdout=subprocess.DEVNULL)

    def check(self, dist):
        return subprocess.run([str(CHECK), str(dist)], env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True)

    def test_the_signed_repository_passes_and_the_record_names_the_key(self):
        done = self.check(self.dist)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        record = (self.dist / "BUILD-RECORD.txt").read_text().splitlines()
        self.assertEqual(record[-1], f"signature: SHA256SUMS.asc, InRelease and Release.gpg, by the OpenPGP key "
                                     f"{self.fingerprint}")

    def test_release_is_dated_in_utc_in_english(self):
        cases = [  # epoch, Date
            (0, "Thu, 01 Jan 1970 00:00:00 UTC"),
            (951782399, "Mon, 28 Feb 2000 23:59:59 UTC"),
            (951782400, "Tue, 29 Feb 2000 00:00:00 UTC"),
            (1760000000, "Thu, 09 Oct 2025 08:53:20 UTC"),
        ]
        for epoch, date in cases:
            with self.subTest(epoch=epoch):
                text = apt_repository.release_text(self.dist, ARCHS, epoch)
                self.assertIn(f"\nDate: {date}\n", text)
                self.assertNotIn("Valid-Until", text)

    def test_a_missing_tool_fails_with_its_install_line(self):
        cases = [  # the tools on PATH besides python3, what the failure says
            ([], "apt-get is missing: apt-get install apt"),
            (["apt-get", "apt-cache", "gpg", "dpkg-deb"], "gpgv is missing: apt-get install gpgv"),
        ]
        for number, (tools, said) in enumerate(cases):
            with self.subTest(said=said):
                bin = self.dir / f"bin{number}"
                bin.mkdir()
                for tool in ["python3", *tools]:
                    (bin / tool).symlink_to(shutil.which(tool))
                done = subprocess.run([sys.executable, str(CHECK), str(self.dist)], env=dict(self.env, PATH=str(bin)),
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                self.assertIn(said, done.stderr)

    # Each fault changes a copy of the whole repository.
    def reindex(self, dist, packages):
        """Packages as given, Release made again over it, both signed again."""
        (dist / "Packages").write_text(packages)
        (dist / "Release").write_text(apt_repository.release_text(dist, ARCHS, EPOCH))
        self.sign(dist)

    def stanzas(self, dist):
        return (dist / "Packages").read_text().split("\n\n")

    def edit_stanzas(self, dist, edit):
        self.reindex(dist, "\n\n".join(edit(stanza) for stanza in self.stanzas(dist)))

    def other_signatures(self, dist, names):
        for name in names:
            mode = "--clearsign" if name == "InRelease" else "--detach-sign"
            subprocess.run(["gpg", "--batch", "--yes", "--armor", "--local-user", OTHER, mode, "--output",
                            str(dist / name), str(dist / "Release")], env=self.env, check=True)

    def drop_stanza(self, dist, arch):
        self.reindex(dist, "\n\n".join(s for s in self.stanzas(dist) if f"\nArchitecture: {arch}\n" not in s))

    def drop_deb(self, dist, arch):
        (dist / f"listings-rewrite_1.2.3_{arch}.deb").unlink()
        self.reindex(dist, apt_repository.packages_text(dist))

    def another_debs_file(self, dist):
        """The last stanza (in byte order of the .debs' names) names the
        first's .deb, by its own Filename, Size and checksums."""
        stanzas = self.stanzas(dist)
        file = stanzas[0][stanzas[0].index("Filename: "):]
        stanzas[-1] = stanzas[-1][:stanzas[-1].index("Filename: ")] + file
        self.reindex(dist, "\n\n".join(stanzas))

    def undated(self, dist):
        text = apt_repository.release_text(dist, ARCHS, EPOCH)
        (dist / "Release").write_text("".join(line for line in text.splitlines(True) if not line.startswith("Date:")))
        self.sign(dist)

    def fewer_architectures(self, dist):
        (dist / "Release").write_text(apt_repository.release_text(dist, ARCHS[:-1], EPOCH))
        self.sign(dist)

    def test_each_wrong_repository_fails_saying_why(self):
        last = ARCHS[-1]
        cases = [  # what, fault, what the failure says
            ("a byte of Packages changed", lambda d: change_byte(d / "Packages"), "apt-get update does not take"),
            ("a byte of a .deb changed", lambda d: change_byte(d / f"listings-rewrite_1.2.3_{last}.deb"),
             f"apt-get download listings-rewrite:{last} does not fetch"),
            ("signed with another key", lambda d: self.other_signatures(d, ["InRelease", "Release.gpg"]),
             "apt-get update does not take"),
            ("Release.gpg signed with another key", lambda d: self.other_signatures(d, ["Release.gpg"]),
             "without-inrelease cleanly"),
            ("a stanza with the wrong Size",
             lambda d: self.edit_stanzas(d, lambda s: s.replace("\nSize: ", "\nSize: 1")),
             f"apt-get download listings-rewrite:{ARCHS[0]} does not fetch"),
            ("a stanza with the wrong SHA256",
             lambda d: self.edit_stanzas(d, lambda s: re.sub(r"\nSHA256: [0-9a-f]*", "\nSHA256: " + "0" * 64, s)),
             f"apt-get download listings-rewrite:{ARCHS[0]} does not fetch"),
            ("a stanza with another Version",
             lambda d: self.edit_stanzas(d, lambda s: s.replace("Version: 1.2.3", "Version: 1.2.4")),
             f"apt-cache policy listings-rewrite:{ARCHS[0]} does not give"),
            ("a stanza naming another .deb", self.another_debs_file,
             f"apt-get download listings-rewrite:{max(ARCHS, key=str.encode)} does not fetch the bytes"),
            ("Release without its Date", self.undated, "apt-get update does not take"),
            ("an architecture's stanza missing", lambda d: self.drop_stanza(d, last),
             f"apt-cache policy listings-rewrite:{last} does not give"),
            ("an architecture's .deb missing", lambda d: self.drop_deb(d, last), f"holds 0 .debs of {last}"),
            ("Release's Architectures lacking one", self.fewer_architectures,
             f"Architectures {' '.join(ARCHS[:-1])}, where"),
            ("InRelease missing", lambda d: (d / "InRelease").unlink(), "has no InRelease"),
            ("Release.gpg missing", lambda d: (d / "Release.gpg").unlink(), "has no Release.gpg"),
        ]

        def run(case):
            what, fault, said = case
            dist = self.dir / f"fault-{cases.index(case)}"
            shutil.copytree(self.dist, dist)
            fault(dist)
            return what, said, self.check(dist)

        # Side by side: each is a second of apt runs.
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            for what, said, done in pool.map(run, cases):
                with self.subTest(what):
                    self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                    self.assertIn(said, done.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
