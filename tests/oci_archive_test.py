#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
"""The container image archive (packaging/release/oci.py) is the same bytes
each time it is made, and its check (oci_checks.check_layout) passes it and
fails, naming the image, on a wrong one: the wrong architecture's program,
a label missing, the wrong platform. The tarballs are small ones made here,
their programs bare ELF headers.

    oci_archive_test.py SOURCE_DIR
"""

import dataclasses
import io
import os
import shutil
import sys
import tarfile
import tempfile
import unittest
from pathlib import Path

SOURCE = Path(sys.argv.pop(1) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent).resolve()
sys.path.insert(0, str(SOURCE / "packaging"))
sys.path.insert(0, str(SOURCE / "tests"))
from release import oci, oci_checks  # noqa: E402
from release.checks import CheckFailed  # noqa: E402
from release_checks_test import elf  # noqa: E402
import targets  # noqa: E402

VERSION, COMMIT, EPOCH = "9.8.7", "0123456789abcdef0123456789abcdef01234567", "1700000000"
# Rows of our own, so that the table's changes leave the test as it is.
AMD64 = dataclasses.replace(targets.target("amd64"), name="amd64", platform="linux/amd64",
                            elf={"class": 64, "order": "LSB", "machine": 62, "flags": 0})
ARMEL = dataclasses.replace(AMD64, name="armel", processor="armel", platform="linux/arm/v6",
                            elf={"class": 32, "order": "LSB", "machine": 40, "flags": 0x05000200})
PROGRAMS = {"amd64": elf(64, "LSB", 62, 0), "armel": elf(32, "LSB", 40, 0x05000200)}
# The labels every image must carry, written out here.
LABELS = {"org.opencontainers.image.title": "listings-rewrite", "org.opencontainers.image.version": VERSION,
          "org.opencontainers.image.revision": COMMIT, "org.opencontainers.image.licenses": "MIT",
          "org.opencontainers.image.created": "2023-11-14T22:13:20Z"}


class Archive(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="oci-archive."))
        self.addCleanup(shutil.rmtree, self.dir)
        self.tarballs = {row.name: self.tarball(row, PROGRAMS[row.name]) for row in (AMD64, ARMEL)}

    def tarball(self, row, program):
        path = self.dir / row.tarball(VERSION)
        folder = path.name.removesuffix(".tar.gz")
        with tarfile.open(path, "w:gz") as tar:
            for name, data in (("bin/listings-rewrite", program),
                               ("share/doc/listings-rewrite/README.md", b"# listings-rewrite\n"),
                               ("share/doc/listings-rewrite/LICENSE", b"MIT License\n"),
                               ("share/doc/listings-rewrite/THIRD-PARTY-NOTICES", b"- glibc: libc6-dev 2.36\n")):
                info = tarfile.TarInfo(f"{folder}/{name}")
                info.size = len(data)
                tar.addfile(info, io.BytesIO(data))
        return path

    def make(self, name, rows=((AMD64, "linux/amd64"), (ARMEL, "linux/arm/v6")), programs=None):
        """The archive NAME of ROWS' tarballs, each (row, the platform it is
        made as), with PROGRAMS ({row name: the tarball whose program it
        takes}) in place of their own."""
        programs = programs or {}
        images = []
        for row, platform in rows:
            files = oci.tarball_files(self.tarballs[row.name], row.tarball(VERSION).removesuffix(".tar.gz"))
            if row.name in programs:
                other = programs[row.name]
                files[oci.PROGRAM] = oci.tarball_files(self.tarballs[other],
                                                       Path(self.tarballs[other]).name.removesuffix(".tar.gz"))[
                    oci.PROGRAM]
            images.append((dataclasses.replace(row, platform=platform).oci, files))
        path = self.dir / name
        oci.write(path, images, VERSION, COMMIT, EPOCH)
        return path

    def check(self, path):
        return oci_checks.check_layout(path, [(AMD64, self.tarballs["amd64"]), (ARMEL, self.tarballs["armel"])],
                                       VERSION, COMMIT, EPOCH, "MIT", self.dir)

    def fails(self, path, naming):
        with self.assertRaises(CheckFailed) as caught:
            self.check(path)
        self.assertIn(naming, str(caught.exception))

    def test_the_right_archive_passes_and_is_the_same_bytes_each_time(self):
        first = self.make("first.tar")
        old = os.umask(0o077)
        try:
            second = self.make("second.tar")
        finally:
            os.umask(old)
        self.assertEqual(first.read_bytes(), second.read_bytes())
        self.assertEqual(sorted(self.check(first)), ["amd64", "armel"])

    def test_the_labels_are_those_written_here(self):
        self.assertEqual(oci.labels(VERSION, COMMIT, EPOCH), LABELS)

    def test_an_image_with_another_program_than_its_tarballs_fails(self):
        self.fails(self.make("wrong.tar", programs={"armel": "amd64"}),
                   "linux/arm/v6: /usr/bin/listings-rewrite is not the bin/listings-rewrite of")

    def test_an_image_with_the_wrong_architectures_program_fails(self):
        # Its tarball holds the same wrong program: the header is checked
        # even where the program would run.
        self.tarballs["armel"] = self.tarball(ARMEL, PROGRAMS["amd64"])
        self.fails(self.make("wrong.tar"), "linux/arm/v6: a ELF program with class 64")

    def test_an_image_of_the_wrong_platform_fails(self):
        self.fails(self.make("wrong.tar", rows=((AMD64, "linux/amd64"), (ARMEL, "linux/arm/v7"))),
                   "images of the platforms")

    def test_an_image_without_one_label_fails(self):
        labels = oci.labels
        oci.labels = lambda *facts: {k: v for k, v in labels(*facts).items() if not k.endswith(".revision")}
        try:
            path = self.make("wrong.tar")
        finally:
            oci.labels = labels
        self.fails(path, "the labels")

    def test_a_blob_changed_fails(self):
        path = self.make("right.tar")
        data = bytearray(path.read_bytes())
        at = data.find(b'"WorkingDir":"/data"')
        data[at + 15] = ord("x")
        path.write_bytes(bytes(data))
        self.fails(path, "is not the bytes of its digest")


if __name__ == "__main__":
    unittest.main()
