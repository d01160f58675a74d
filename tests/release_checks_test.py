#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
"""Each check of the release (packaging/release/checks.py) fails on a wrong
artifact, naming it, and passes the right one: headers, .deb fields,
notices, sample output, status, checksums list, reports and traces, and the
stripped program. The artifacts are small ones made here; the commands that
read reports are fakes given to the checks.

    release_checks_test.py SOURCE_DIR
"""

import dataclasses
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SOURCE = Path(sys.argv.pop(1) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent).resolve()
sys.path.insert(0, str(SOURCE / "packaging"))
from release import checks  # noqa: E402
from release.checks import CheckFailed  # noqa: E402
import targets  # noqa: E402
from small_deb import make_deb  # noqa: E402

DEPENDS = "libc6 (>= 2.34), libgcc-s1 (>= 3.3.1), libstdc++6 (>= 5)"
# Rows of our own, so that the table's changes leave the tests as they are.
AMD64 = dataclasses.replace(targets.target("amd64"), name="amd64", system="linux", depends=DEPENDS,
                            elf={"class": 64, "order": "LSB", "machine": 62, "flags": 0})
ARMHF = dataclasses.replace(AMD64, name="armhf", elf={"class": 32, "order": "LSB", "machine": 40,
                                                      "flags": 0x05000400})
S390X = dataclasses.replace(AMD64, name="s390x", elf={"class": 64, "order": "MSB", "machine": 22, "flags": 0})
WIN32 = dataclasses.replace(targets.target("win32"), name="win32", system="windows",
                            pe={"machine": 0x014C, "magic": 0x10B})
WIN64 = dataclasses.replace(WIN32, name="win64", pe={"machine": 0x8664, "magic": 0x20B})


def elf(bits, order, machine, flags):
    """An ELF header with one loaded segment, as the ELF standard lays it out."""
    o = "<" if order == "LSB" else ">"
    if bits == 64:
        head = struct.pack(o + "HHIQQQIHHHHHH", 2, machine, 1, 0, 64, 0, flags, 64, 56, 1, 64, 0, 0)
        segment = struct.pack(o + "IIQQQQQQ", 1, 5, 0, 0x400000, 0x400000, 0, 0, 0x1000)
    else:
        head = struct.pack(o + "HHIIIIIHHHHHH", 2, machine, 1, 0, 52, 0, flags, 52, 32, 1, 40, 0, 0)
        segment = struct.pack(o + "IIIIIIII", 1, 0, 0x10000, 0x10000, 0, 0, 5, 0x1000)
    ident = b"\x7fELF" + bytes([1 if bits == 32 else 2, 1 if order == "LSB" else 2, 1]) + bytes(9)
    return ident + head + segment


def pe(machine, magic):
    """A PE header: the DOS stub's pointer, the signature, the file header
    and an optional header with no data directory."""
    dos = b"MZ" + bytes(0x3A) + struct.pack("<I", 0x40)
    optional = struct.pack("<H", magic) + bytes(0xF0 - 2 if magic == 0x20B else 0xE0 - 2)
    header = struct.pack("<HHIIIHH", machine, 0, 0, 0, 0, len(optional), 0x22)
    return dos + b"PE\0\0" + header + optional


class Folder(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="release-checks."))
        self.addCleanup(shutil.rmtree, self.dir)

    def write(self, name, data):
        path = self.dir / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data if isinstance(data, bytes) else data.encode())
        return path

    def fails(self, naming, call, *args, **options):
        with self.assertRaises(CheckFailed) as caught:
            call(*args, **options)
        self.assertIn(naming, str(caught.exception))
        return str(caught.exception)


class Headers(Folder):
    def test_each_target_takes_only_its_own_header(self):
        cases = [  # program, target, right
            (elf(64, "LSB", 62, 0), AMD64, True),
            (elf(64, "LSB", 183, 0), AMD64, False),           # another machine
            (elf(32, "LSB", 62, 0), AMD64, False),            # another class
            (elf(32, "LSB", 40, 0x05000400), ARMHF, True),
            (elf(32, "LSB", 40, 0x05000200), ARMHF, False),   # soft-float flags
            (elf(64, "MSB", 22, 0), S390X, True),
            (elf(64, "LSB", 22, 0), S390X, False),            # other byte order
            (pe(0x014C, 0x10B), WIN32, True),
            (pe(0x014C, 0x10B), WIN64, False),
            (pe(0x8664, 0x20B), WIN64, True),
            (pe(0x8664, 0x10B), WIN64, False),                # PE32 magic
            (pe(0x8664, 0x20B), AMD64, False),                # a PE file for Linux
            (b"#!/bin/sh\n" + bytes(60), AMD64, False),       # no program at all
        ]
        for number, (data, target, right) in enumerate(cases):
            with self.subTest(number=number, target=target.name):
                program = self.write(f"program{number}", data)
                if right:
                    checks.check_header("the artifact", program, target)
                else:
                    self.fails("the artifact", checks.check_header, "the artifact", program, target)


HOMEPAGE = "https://listings-rewrite.org/"


class DebFields(Folder):
    def deb(self, architecture, depends, homepage):
        tree = self.dir / f"tree-{len(list(self.dir.iterdir()))}"
        deb = tree.with_suffix(".deb")
        fields = {"Package": "listings-rewrite", "Version": "1.0.0", "Architecture": architecture,
                  "Maintainer": "someone <someone@example.org>", "Depends": depends}
        if homepage is not None:
            fields["Homepage"] = homepage
        make_deb(tree, deb, fields | {"Description": "test\n test"})
        return deb

    def test_architecture_depends_and_homepage_are_the_rows_and_the_controls(self):
        cases = [
            ("amd64", DEPENDS, HOMEPAGE, None),
            ("i386", DEPENDS, HOMEPAGE, "Architecture i386"),
            ("amd64", "libc6 (>= 2.35), libgcc-s1 (>= 3.3.1), libstdc++6 (>= 5)", HOMEPAGE, "Depends"),
            ("amd64", "libc6 (>= 2.34), libstdc++6 (>= 5)", HOMEPAGE, "Depends"),
            ("amd64", DEPENDS + ", zlib1g", HOMEPAGE, "Depends"),
            ("amd64", DEPENDS, None, "Homepage ''"),
            ("amd64", DEPENDS, "https://listings-rewrite.org/other/", "Homepage 'https://listings-rewrite.org/other/'"),
        ]
        for architecture, depends, homepage, wrong in cases:
            with self.subTest(architecture=architecture, depends=depends, homepage=homepage):
                deb = self.deb(architecture, depends, homepage)
                if wrong is None:
                    checks.check_deb_fields(deb, AMD64, HOMEPAGE)
                else:
                    self.assertIn(wrong, self.fails(str(deb), checks.check_deb_fields, deb, AMD64, HOMEPAGE))

    def test_the_control_gives_its_one_field(self):
        control = self.dir / "control"
        control.write_text("Source: listings-rewrite\nMaintainer: someone <someone@example.org>\n"
                           f"Homepage: {HOMEPAGE} \n")
        self.assertEqual(checks.control_field(control, "Homepage"), HOMEPAGE)
        for text in ("Source: listings-rewrite\n", f"Homepage: {HOMEPAGE}\nHomepage: {HOMEPAGE}\n"):
            control.write_text(text)
            self.fails(str(control), checks.control_field, control, "Homepage")


NOTICES = ("bin/listings-rewrite is listings-rewrite (MIT licence: see {licence}), linked\n"
           "with the code of others:\n\n"
           "- The GNU C Library: libc6-dev 2.36-9\n"
           "- The GNU C++ Library (libstdc++): libstdc++-12-dev 12.2.0-14\n"
           "- The GCC runtime library (libgcc, libgcc_eh): libgcc-12-dev 12.2.0-14\n")
RECORDED = "libc6-dev 2.36-9, libstdc++-12-dev 12.2.0-14, libgcc-12-dev 12.2.0-14"


class Notices(Folder):
    def notices(self, text, name="THIRD-PARTY-NOTICES", licence="LICENSE"):
        folder = self.dir / f"unpacked{len(list(self.dir.iterdir()))}"
        folder.mkdir()
        if licence:
            (folder / licence).write_text("MIT\n")
        return self.write(f"{folder.name}/{name}", text)

    def test_notices_name_the_recorded_packages_and_our_licence(self):
        lacking = NOTICES.replace("- The GNU C Library: libc6-dev 2.36-9\n", "")
        cases = [  # text, file name, licence beside it, recorded, the failure's words
            (NOTICES.format(licence="LICENSE"), "THIRD-PARTY-NOTICES", "LICENSE", RECORDED, None),
            (NOTICES.format(licence="LICENSE.txt").replace("\n", "\r\n"), "THIRD-PARTY-NOTICES.txt",
             "LICENSE.txt", RECORDED, None),
            (lacking.format(licence="LICENSE"), "THIRD-PARTY-NOTICES", "LICENSE", RECORDED, "the build record"),
            (NOTICES.format(licence="LICENSE").replace("2.36-9", "2.36-8"), "THIRD-PARTY-NOTICES", "LICENSE",
             RECORDED, "the build record"),
            (NOTICES.format(licence="LICENSE").replace("libgcc-12-dev 12.2.0-14", "libgcc-12-dev 12.2.0-13"),
             "THIRD-PARTY-NOTICES", "LICENSE", RECORDED, "the build record"),
            (NOTICES.format(licence="LICENSE").replace("- The GCC runtime", "The GCC runtime"), "THIRD-PARTY-NOTICES",
             "LICENSE", RECORDED, "the build record"),
            (NOTICES.format(licence="LICENSE"), "THIRD-PARTY-NOTICES", "LICENSE", "", "the build record nothing"),
            (NOTICES.format(licence="LICENSE").replace(" (MIT licence: see LICENSE)", ""), "THIRD-PARTY-NOTICES",
             "LICENSE", RECORDED, "do not send the reader to LICENSE"),
            (NOTICES.format(licence="LICENSE"), "THIRD-PARTY-NOTICES", None, RECORDED,
             "do not send the reader to LICENSE"),
            (NOTICES.format(licence="LICENSE"), "THIRD-PARTY-NOTICES.txt", "LICENSE", RECORDED,
             "do not send the reader to LICENSE.txt"),
        ]
        for number, (text, name, licence, recorded, wrong) in enumerate(cases):
            with self.subTest(number=number):
                path = self.notices(text, name, licence)
                if wrong is None:
                    checks.check_notices("the archive", path, recorded)
                else:
                    self.assertIn(wrong, self.fails("the archive", checks.check_notices, "the archive", path,
                                                    recorded))

    def test_a_link_check_that_fails_fails_the_notices(self):
        def linked(named):
            self.assertEqual(named, RECORDED.split(", "))
            raise checks.CheckFailed("the archive: the notices do not name the linked libfoo")

        path = self.notices(NOTICES.format(licence="LICENSE"))
        self.fails("libfoo", checks.check_notices, "the archive", path, RECORDED, linked)

    def test_the_record_names_each_archives_code_of_others(self):
        record = ("tools: cmake 3\n"
                  "each artifact's compiler, binutils and C library:\n"
                  "  a.tar.gz: g++ 1, binutils 2, libc6-dev 3\n"
                  f"{checks.CODE_OF_OTHERS}\n"
                  "  a.tar.gz: libc6-dev 3, libstdc++ 4\n"
                  "  b.zip: mingw 5\n"
                  "the corresponding source of its LGPL code, offered in writing in the notices: glibc 3\n")
        self.assertEqual(checks.recorded_code_of_others(record, "a.tar.gz"), "libc6-dev 3, libstdc++ 4")
        self.assertEqual(checks.recorded_code_of_others(record, "b.zip"), "mingw 5")
        self.assertEqual(checks.recorded_code_of_others(record, "c.zip"), "")


class Runs(Folder):
    EXPECTED = b"<tv>\r\n<channel id=\"1\">\r\n</tv>\r\n"

    def writer(self, data, status=0):
        return [sys.executable, "-c",
                f"import sys; open('Listings.xml', 'wb').write({data!r}); sys.exit({status})"]

    def test_the_sample_output_is_the_expected_bytes_and_status_0(self):
        sample = self.write("xmltvListings.xml", "<tv>\n")
        expected = self.write("expected", self.EXPECTED)
        cases = [
            (self.writer(self.EXPECTED), None),
            (self.writer(self.EXPECTED[:-1]), "not the sample's right output"),
            (self.writer(self.EXPECTED + b"\n"), "not the sample's right output"),
            (self.writer(self.EXPECTED.replace(b"1", b"2")), "not the sample's right output"),
            (self.writer(self.EXPECTED, 1), "exit status 1"),
            ([sys.executable, "-c", "pass"], "not the sample's right output"),
        ]
        for command, wrong in cases:
            with self.subTest(wrong=wrong, command=command[-1]):
                if wrong is None:
                    checks.check_sample("the program", command, sample, expected, self.dir)
                else:
                    self.assertIn(wrong, self.fails("the program", checks.check_sample, "the program", command,
                                                    sample, expected, self.dir))

    def test_a_check_that_is_a_command_fails_on_its_status(self):
        checks.run_check("the zip", ["true"])
        self.fails("the zip", checks.run_check, "the zip", ["sh", "-c", "exit 3"])

    def test_an_archive_without_a_file_fails(self):
        self.write("folder/bin/listings-rewrite", "x")
        checks.check_files("a.tar.gz", self.dir / "folder", ["bin/listings-rewrite"])
        self.assertIn("share/man/man1/listings-rewrite.1",
                      self.fails("a.tar.gz", checks.check_files, "a.tar.gz", self.dir / "folder",
                                 ["bin/listings-rewrite", "share/man/man1/listings-rewrite.1"]))


    def test_the_grabber_is_the_source_trees_a_program_and_of_the_version(self):
        text = "#!/bin/sh\necho 'tv_grab_listings_rewrite 1.0.0'\n"
        source = self.write("source/tv_grab_listings_rewrite", text)
        cases = [
            (text, 0o755, "1.0.0", None),
            (text + "\n", 0o755, "1.0.0", "is not"),            # other bytes
            (text, 0o644, "1.0.0", "mode 0644"),                # no program
            (text, 0o775, "1.0.0", "mode 0775"),                # the umask's mode
            (text, 0o755, "1.0.1", "--version gave status 0"),  # another version
        ]
        for number, (shipped_text, mode, version, wrong) in enumerate(cases):
            with self.subTest(wrong=wrong, mode=oct(mode)):
                shipped = self.write(f"deb{number}/tv_grab_listings_rewrite", shipped_text)
                shipped.chmod(mode)
                if wrong is None:
                    checks.check_grabber("a.deb", shipped, source, version)
                else:
                    self.assertIn(wrong, self.fails("a.deb", checks.check_grabber, "a.deb", shipped, source, version))


class ChecksumsList(Folder):
    SCRIPT = SOURCE / "packaging/check-checksums-list"
    SUM = "0" * 64

    def test_the_list_names_every_artifact_and_nothing_else(self):
        cases = [
            (["a.deb", "b.zip"], None),
            (["a.deb"], "SHA256SUMS does not name"),                     # one missing
            (["a.deb", "b.zip", "c.tar.gz"], "SHA256SUMS does not name"),  # one extra
            (["b.zip", "a.deb"], "SHA256SUMS does not name"),            # out of order
        ]
        for number, (listed, wrong) in enumerate(cases):
            with self.subTest(listed=listed):
                dist = self.dir / f"dist{number}"
                dist.mkdir()
                for name in ("a.deb", "b.zip", "BUILD-RECORD.txt"):
                    (dist / name).write_text(name)
                (dist / "SHA256SUMS").write_text("".join(f"{self.SUM}  {name}\n" for name in listed))
                if wrong is None:
                    checks.check_checksums_list(dist, self.SCRIPT)
                else:
                    self.assertIn(wrong, self.fails(f"{dist}/SHA256SUMS", checks.check_checksums_list, dist,
                                                    self.SCRIPT))


REPORT = "Exception EInOutError in module listings-rewrite at 00005BCA."
PLACES = ("check-open-input 00005BCA 405bca rewrite/rewrite.cpp:39 rewrite::rewriteListings()\n"
          "check-open-input 00005C10 405c10 rewrite/rewrite.cpp:39 rewrite::rewriteListings()\n")
TRACED = "build id 1234 at 00005BCA\nrewrite::rewriteListings()\nrewrite/rewrite.cpp:39\n"


class Reports(Folder):
    def test_the_run_ends_with_status_1_one_report_and_its_message(self):
        right = f"{REPORT}\r\nFile not found.\r\n".encode()
        checks.report_line("the program", "missing input", 1, right, "File not found.")
        cases = [
            (0, right, "exit status 0"),
            (2, right, "exit status 2"),
            (1, f"{REPORT}\r\nFile access denied.\r\n".encode(), "exit status 1 and not its report"),
            (1, f"{REPORT}\nFile not found.\n".encode(), "exit status 1 and not its report"),       # no CR
            (1, (f"{REPORT}\r\n" * 2 + "File not found.\r\n").encode(), "not its report"),       # two reports
            (1, f"{REPORT.replace('5BCA', '5bca')}\r\nFile not found.\r\n".encode(), "not its report"),
        ]
        for status, err, wrong in cases:
            with self.subTest(status=status, err=err):
                self.assertIn(wrong, self.fails("the program, missing input", checks.report_line, "the program",
                                                "missing input", status, err, "File not found."))

    def test_the_report_is_at_the_return_point_and_traced_there(self):
        self.assertIn("traced to rewrite/rewrite.cpp:39 in rewrite::rewriteListings()",
                      checks.check_report("the program", "missing input", REPORT, PLACES, lambda line: TRACED))
        checks.check_report("the program", "missing input", REPORT.replace("5BCA", "5C10"), PLACES,
                            lambda line: TRACED)
        cases = [
            (REPORT.replace("5BCA", "5BCB"), PLACES, TRACED, "reported at 00005BCB, where its check returns to "
                                                             "00005BCA 00005C10"),
            (REPORT, PLACES.replace("5BCA", "5BC9"), TRACED, "reported at 00005BCA"),
            (REPORT, PLACES, TRACED.replace(":39", ":43"), "packaging/trace-report gives"),
            (REPORT, PLACES, TRACED.replace("rewriteListings", "main"), "packaging/trace-report gives"),
            (REPORT, PLACES, "build id 1234 at 00005BCA\n", "packaging/trace-report gives"),
        ]
        for line, places, traced, wrong in cases:
            with self.subTest(wrong=wrong, traced=traced):
                self.assertIn(wrong, self.fails("the program, missing input", checks.check_report, "the program",
                                                "missing input", line, places, lambda line, t=traced: t))

    def test_the_documents_show_the_report_of_the_documented_run(self):
        shown = {"README.md": f"```\n{REPORT}\nFile not found.\n```\n",
                 "doc/listings-rewrite.1": REPORT.replace("listings-rewrite", "listings\\-rewrite") + "\n",
                 "doc/HACKING.md": f'trace-report a.deb \\\n  "{REPORT}"\n',
                 "doc/release.md": f'packaging/trace-report a.tar.xz a.deb \\\n  "{REPORT}"\n'}
        for name, text in shown.items():
            self.write(name, text)
        self.assertIn("the one that README.md", checks.check_documented_report("the program", REPORT, self.dir))
        cases = [
            ("README.md", REPORT.replace("5BCA", "5BCB"), "README.md: shows"),
            ("doc/listings-rewrite.1", REPORT.replace("5BCA", "2D69").replace("-", "\\-"),
             "doc/listings-rewrite.1: shows"),
            ("doc/HACKING.md", "no report here\n", "doc/HACKING.md: shows no report line"),
            ("doc/HACKING.md", f"{REPORT}\n{REPORT.replace('5BCA', '30FA')}\n", "doc/HACKING.md: shows"),
            ("doc/release.md", REPORT.replace("5BCA", "3156"), "doc/release.md: shows"),
        ]
        for name, text, wrong in cases:
            with self.subTest(name=name, text=text):
                self.write(name, text)
                self.fails(wrong, checks.check_documented_report, "the program", REPORT, self.dir)
                self.write(name, shown[name])

    def symbols(self):
        symbols = self.dir / "listings-rewrite-1.0.0-symbols"
        for build_id, data in (("aa11", b"own"), ("bb22", b"other")):
            self.write(f"{symbols.name}/.build-id/{build_id[:2]}/{build_id[2:]}.debug", data)
        self.write(f"{symbols.name}/ARTIFACTS", "aa11  a.deb\nbb22  b.zip\n")
        return symbols

    def test_trace_report_refuses_wrong_reports_and_symbol_files(self):
        symbols = self.symbols()

        def right(folder, artifact, line):
            debug = Path(folder, ".build-id/aa/11.debug")
            return line == REPORT and debug.is_file() and debug.read_bytes() == b"own"

        checks.refuses_wrong_traces("the program", "a.deb", REPORT, symbols, self.dir, right)
        def debug(folder):
            return Path(folder, ".build-id/aa/11.debug")

        cases = [
            (lambda folder, artifact, line: True, "one off"),
            (lambda folder, artifact, line: line == REPORT.replace("5BCA", "5BCB") or right(folder, artifact, line),
             "00005BCB, one off"),
            (lambda folder, artifact, line: line == REPORT and debug(folder).is_file(),
             "another program's symbol file"),
            (lambda folder, artifact, line: line == REPORT, "another program's symbol file"),
            (lambda folder, artifact, line: line == REPORT and (not debug(folder).is_file() or
                                                                debug(folder).read_bytes() == b"own"),
             "without the program's symbol file"),
        ]
        alone = self.dir / "alone" / symbols.name
        shutil.copytree(symbols, alone)
        (alone / "ARTIFACTS").write_text("aa11  a.deb\n")
        self.assertIn("no other program's", checks.refuses_wrong_traces("the program", "a.deb", REPORT, alone,
                                                                        self.dir, right))
        self.fails("without the program's symbol file", checks.refuses_wrong_traces, "the program", "a.deb", REPORT,
                   alone, self.dir, lambda folder, artifact, line: line == REPORT)
        for number, (traces, wrong) in enumerate(cases):
            with self.subTest(number=number):
                self.assertIn(wrong, self.fails("the program", checks.refuses_wrong_traces, "the program", "a.deb",
                                                REPORT, symbols, self.dir, traces))


class Stripped(Folder):
    def program(self, name, status):
        source = self.write(f"{name}.c", f"int main(void) {{ return {status}; }}\n")
        subprocess.run(["cc", "-g", "-o", str(self.dir / name), str(source)], check=True)
        return self.dir / name

    def shipped(self, built, name):
        shipped = self.dir / name
        subprocess.run(["strip", "-o", str(shipped), str(built)], check=True)
        debug = self.dir / f"{name}.debug"
        subprocess.run(["objcopy", "--only-keep-debug", str(built), str(debug)], check=True)
        subprocess.run(["objcopy", f"--add-gnu-debuglink={debug}", str(shipped)], check=True)
        return shipped

    def test_the_shipped_program_is_its_build_stripped_with_a_debug_link(self):
        built = self.program("built", 0)
        other = self.program("other", 1)
        checks.check_stripped("the archive", built, self.shipped(built, "right"), "strip", "objcopy", self.dir)
        wrong = self.shipped(other, "wrong")
        self.fails("the archive: the program is not its build's", checks.check_stripped, "the archive", built, wrong,
                   "strip", "objcopy", self.dir)
        # Stripped, but with a section more than the debug link.
        extra = self.shipped(built, "extra")
        note = self.write("note", "x")
        subprocess.run(["objcopy", f"--add-section=.note.extra={note}", str(extra)], check=True)
        self.fails("the archive", checks.check_stripped, "the archive", built, extra, "strip", "objcopy", self.dir)
        # Not stripped at all.
        self.fails("the archive", checks.check_stripped, "the archive", built, built, "strip", "objcopy", self.dir)


class Usage(unittest.TestCase):
    def test_unchecked_and_sign_together_or_an_unknown_target_are_usage_errors(self):
        for arguments in (["--unchecked", "--sign", "KEY"], ["--target", "vax"], ["--target"], ["a", "b"],
                          ["--what"]):
            with self.subTest(arguments=arguments):
                done = subprocess.run([sys.executable, str(SOURCE / "packaging/make-release"), *arguments],
                                      capture_output=True, text=True,
                                      env=dict(os.environ, PATH=os.environ["PATH"]))
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn("usage: packaging/make-release", done.stderr)

    def test_lanes_other_than_a_whole_number_of_at_least_one_are_usage_errors(self):
        # Without git on the PATH, a release that went on would stop with
        # status 1 before it removed or built anything.
        for lanes in ("0", "-1", "x", "1.5"):
            with self.subTest(lanes=lanes):
                done = subprocess.run([sys.executable, str(SOURCE / "packaging/make-release"), "--target", "amd64"],
                                      capture_output=True, text=True,
                                      env=dict(os.environ, PATH="/nonexistent", LISTINGS_REWRITE_RELEASE_LANES=lanes))
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn("LISTINGS_REWRITE_RELEASE_LANES", done.stderr)


class Assembly(Folder):
    def test_a_release_folder_that_is_a_file_is_refused(self):
        from release import assemble
        path = self.write("dist", "not a folder")
        self.fails("is not a folder", assemble.copy_artifacts, [], path)
        self.assertEqual(path.read_text(), "not a folder")

    def test_a_cross_target_without_runtime_packages_has_no_record(self):
        from release import record
        (self.dir / "runtime-armhf" / "debs").mkdir(parents=True)
        self.fails("no runtime packages of armhf", record.runtime_of, self.dir,
                   dataclasses.replace(ARMHF, runtime_from="apt"), "1.0.0")


if __name__ == "__main__":
    unittest.main()
