#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT

"""Runs the nightly recipes that users copy, as they read them: the user's
guide's crontab lines and the example services' Exec lines, with the built tool, a
fake grabber and a fake container runtime. Each run is watched with inotify
in the folder of the input and in the folder where the result is used.

A recipe passes when each of the two files there (xmltvListings.xml, and the
Listings.xml that a media server reads) is never created, written, removed
or moved away in place, and is only ever the target of a rename from
another name in its own folder; when the temporary names in the folder of
the result begin with a dot and are gone at the end; and when the result
holds the right bytes. A grabber that fails must leave the last input and
the last result as they were.

    recipes_test.py SOURCE TOOL
"""

import ctypes
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

# The listings that the fake grabber fetches, and what the tool makes of
# them: the first display name after the channel line goes, lines end in
# CR LF.
NEW_INPUT = (b'<tv>\n<channel id="one.example.tv">\n  <display-name>1 ONE</display-name>\n'
             b'  <display-name>Channel One</display-name>\n</channel>\n</tv>\n')
NEW_OUTPUT = (b'<tv>\r\n<channel id="one.example.tv">\r\n  <display-name>Channel One</display-name>\r\n'
              b'</channel>\r\n</tv>\r\n')
# What the folders hold from the night before.
OLD_INPUT = b'<tv>\n<channel id="old">\n</tv>\n'
OLD_OUTPUT = b'<tv>\r\n<channel id="old">\r\n</tv>\r\n'

# The crontab lines of the user's guide, by the runtime that they start.
CRON_KINDS = ("tool", "podman", "docker")
# The example services, and the placeholder of the program's folder in a template.
UNITS = ("packaging/examples/listings-rewrite.service.in", "packaging/examples/listings-rewrite-container.service")
BINDIR_PLACEHOLDER = "@listings_rewrite_bindir@"
# The keys of a service that start programs, in the order systemd runs them.
EXEC_KEYS = ("ExecStartPre", "ExecStart", "ExecStartPost")

IN_MODIFY, IN_CLOSE_WRITE, IN_MOVED_FROM, IN_MOVED_TO = 0x2, 0x8, 0x40, 0x80
IN_CREATE, IN_DELETE, IN_Q_OVERFLOW = 0x100, 0x200, 0x4000
IN_NONBLOCK = os.O_NONBLOCK
WATCHED = IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE

FAKE_GRABBER = r'''
import os, sys
data = open(os.environ["FAKE_LISTINGS"], "rb").read()
half = len(data) // 2
sys.stdout.buffer.write(data[:half])
sys.stdout.flush()
if os.environ.get("FAKE_GRABBER_FAILS"):
    sys.exit("your-grabber: the server went away")
sys.stdout.buffer.write(data[half:])
'''

# A container runtime that takes just the options the recipes need, and
# runs the tool in the folder mounted as /data, as the image does.
FAKE_RUNTIME = r'''
import os, subprocess, sys
runtime = os.path.basename(sys.argv[0])
words = sys.argv[1:]
def refuse(why):
    sys.exit(runtime + " (fake): " + why + ": " + " ".join(sys.argv[1:]))
if words[:1] != ["run"]:
    refuse("not a run")
words = words[1:]
removed, user, mount = False, None, None
while words and words[0].startswith("-"):
    option = words.pop(0)
    if option == "--rm":
        removed = True
    elif option in ("--user", "-u") and words:
        user = words.pop(0)
    elif option in ("-v", "--volume") and words:
        mount = words.pop(0)
    else:
        refuse("an option the recipes do not need: " + option)
if words != [os.environ["FAKE_IMAGE"]]:
    refuse("not the image " + os.environ["FAKE_IMAGE"] + " alone")
if not removed:
    refuse("no --rm: every night would leave a container")
if runtime == "docker" and user != "%d:%d" % (os.getuid(), os.getgid()):
    refuse("docker runs as root without --user of the user who runs it")
if mount is None or not mount.endswith(":/data"):
    refuse("no folder mounted as /data")
sys.exit(subprocess.run([os.environ["FAKE_TOOL"]], cwd=mount[:-len(":/data")]).returncode)
'''


class Watch:
    """The inotify events of some folders, from creation until read()."""

    def __init__(self, folders):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(IN_NONBLOCK)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        self.folders = {}
        for folder in folders:
            wd = self.libc.inotify_add_watch(self.fd, os.fsencode(folder), WATCHED)
            if wd < 0:
                raise OSError(ctypes.get_errno(), "inotify_add_watch", folder)
            self.folders[wd] = folder

    def read(self):
        """Every event so far, by folder: (mask, cookie, name) in order."""
        events = {folder: [] for folder in self.folders.values()}
        data = b""
        while True:
            try:
                chunk = os.read(self.fd, 65536)
            except BlockingIOError:
                break
            data += chunk
        os.close(self.fd)
        at = 0
        while at < len(data):
            wd, mask, cookie, length = struct.unpack_from("iIII", data, at)
            name = data[at + 16:at + 16 + length].rstrip(b"\0").decode()
            at += 16 + length
            if mask & IN_Q_OVERFLOW:
                raise RuntimeError("inotify lost events")
            events[self.folders[wd]].append((mask, cookie, name))
        return events


def hand_over_faults(events, name, renamed, dot_names):
    """What is wrong in how `name` changed in its folder, given the folder's
    `events`: an empty list when it was only ever the target of a rename
    from another name of the same folder, at least once if `renamed`; with
    `dot_names`, every other name made in the folder begins with a dot."""
    faults = []
    moved_from = {cookie: other for mask, cookie, other in events if mask & IN_MOVED_FROM}
    renames = 0
    for mask, cookie, other in events:
        if other == name:
            for bit, what in ((IN_CREATE, "created in place"), (IN_MODIFY, "written in place"),
                              (IN_CLOSE_WRITE, "opened for writing"), (IN_DELETE, "removed"),
                              (IN_MOVED_FROM, "moved away")):
                if mask & bit:
                    faults.append(f"{name} was {what}")
            if mask & IN_MOVED_TO:
                if moved_from.get(cookie, name) == name:
                    faults.append(f"{name} was moved in from another folder")
                else:
                    renames += 1
        elif dot_names and mask & (IN_CREATE | IN_MOVED_TO) and not other.startswith("."):
            faults.append(f"{other} was made beside {name} under a name that does not begin with a dot")
    if renamed and renames == 0:
        faults.append(f"{name} was never renamed into place")
    return faults


def cron_command(line):
    """The command of a crontab line as cron hands it to sh: `\\%` is `%`,
    and a bare `%` would end the command (which no recipe wants)."""
    fields = line.split(None, 5)
    command, text, i = fields[5], "", 0
    while i < len(command):
        if command.startswith("\\%", i):
            text, i = text + "%", i + 2
        elif command[i] == "%":
            raise ValueError(f"a bare % ends the command of this crontab line: {line}")
        else:
            text, i = text + command[i], i + 1
    return text


def guide_cron_lines(guide):
    """The crontab lines of the guide's code blocks, by the runtime they start."""
    lines, inside = {}, False
    for line in guide.splitlines():
        if line.startswith("```"):
            inside = not inside
            continue
        if inside and re.match(r"([0-9*/,-]+ +){5}\S", line):
            kind = "podman" if "podman run" in line else "docker" if "docker run" in line else "tool"
            if kind in lines:
                raise ValueError(f"the guide has two crontab lines that start {kind}")
            lines[kind] = line
    return lines


def unit_commands(text, home):
    """The working folder and the commands of a service, in the order
    systemd runs them, with the specifiers %h and %% replaced."""
    def specifiers(value):
        def one(match):
            if match.group(1) not in "h%":
                raise ValueError(f"a specifier this test does not know: %{match.group(1)}")
            return str(home) if match.group(1) == "h" else "%"
        return re.sub(r"%(.)", one, value)

    folder, commands = None, {key: [] for key in EXEC_KEYS}
    for line in text.splitlines():
        key, _, value = line.partition("=")
        if key == "WorkingDirectory":
            folder = specifiers(value)
        elif key.startswith("Exec"):
            if key not in commands:
                raise ValueError(f"a key this test does not run: {key}")
            if not value.startswith("/"):
                raise ValueError(f"{key} does not start a program by its whole path: {value}")
            commands[key].append(specifiers(value))
    if folder is None or len(commands["ExecStart"]) != 1:
        raise ValueError("a service without WorkingDirectory or one ExecStart")
    return folder, [command for key in EXEC_KEYS for command in commands[key]]


class Night:
    """A home with the folders of one recipe, as the night before left them."""

    def __init__(self, scratch, tool, image, grabber_fails):
        self.home = Path(scratch) / "home"
        self.work = self.home / "tv"
        self.ready = self.home / "tv-ready"
        self.bin = Path(scratch) / "bin"
        for folder in (self.work, self.ready, self.bin):
            folder.mkdir(parents=True)
        (self.work / "xmltvListings.xml").write_bytes(OLD_INPUT)
        (self.ready / "Listings.xml").write_bytes(OLD_OUTPUT)
        (Path(scratch) / "listings").write_bytes(NEW_INPUT)
        for name, code in (("your-grabber", FAKE_GRABBER), ("podman", FAKE_RUNTIME), ("docker", FAKE_RUNTIME)):
            (self.bin / name).write_text(f"#!{sys.executable}\n{code}")
            (self.bin / name).chmod(0o755)
        (self.bin / "listings-rewrite").symlink_to(tool)
        self.env = {"HOME": str(self.home), "LOGNAME": "nobody", "SHELL": "/bin/sh",
                    "PATH": f"{self.bin}:/usr/bin:/bin", "FAKE_LISTINGS": str(Path(scratch) / "listings"),
                    "FAKE_TOOL": tool, "FAKE_IMAGE": image}
        if grabber_fails:
            self.env["FAKE_GRABBER_FAILS"] = "1"

    def programs(self, text):
        """`text` with the programs that the recipes name by whole path
        replaced by those of this night."""
        return re.sub(r"(?<![\w/.-])/usr/bin/(listings-rewrite|podman|docker)(?![\w/.-])",
                      lambda match: str(self.bin / match.group(1)), text)

    def run(self, commands, folder):
        """Runs each command in sh in `folder`, one after another, up to the
        first that fails; the status of the last that ran."""
        watch = Watch([self.work, self.ready])
        status = 0
        for command in commands:
            done = subprocess.run(["/bin/sh", "-c", command], cwd=folder, env=self.env,
                                  stdin=subprocess.DEVNULL, capture_output=True, text=True)
            status = done.returncode
            if status != 0:
                log = self.work / "rewrite.log"
                self.said = done.stderr + (log.read_text(errors="replace") if log.exists() else "")
                break
        self.events = watch.read()
        return status

    def faults(self, status, grabber_fails):
        """What is wrong with the folders after the run that gave `status`."""
        faults = hand_over_faults(self.events[self.ready], "Listings.xml", not grabber_fails, True)
        faults += hand_over_faults(self.events[self.work], "xmltvListings.xml", not grabber_fails, False)
        want_input, want_output = (OLD_INPUT, OLD_OUTPUT) if grabber_fails else (NEW_INPUT, NEW_OUTPUT)
        if grabber_fails and status == 0:
            faults.append("the recipe succeeded though the grabber failed")
        if not grabber_fails and status != 0:
            faults.append(f"the recipe failed with status {status}: {getattr(self, 'said', '')}")
        if (self.work / "xmltvListings.xml").read_bytes() != want_input:
            faults.append("xmltvListings.xml does not hold the " + ("last" if grabber_fails else "new") + " input")
        if (self.ready / "Listings.xml").read_bytes() != want_output:
            faults.append("Listings.xml does not hold the " + ("last" if grabber_fails else "new") + " result")
        left = sorted(path.name for path in self.ready.iterdir() if path.name != "Listings.xml")
        if left:
            faults.append(f"the folder of the result still holds {left}")
        if not grabber_fails:
            left = sorted(path.name for path in self.work.iterdir()
                          if path.name not in ("xmltvListings.xml", "Listings.xml", "rewrite.log"))
            if left:
                faults.append(f"the folder of the input still holds {left}")
        return faults


def main():
    source, tool = Path(sys.argv[1]), os.path.abspath(sys.argv[2])
    guide = (source / "doc/guide.md").read_text()
    compose = (source / "packaging/examples/compose.yaml").read_text()
    images = re.findall(r"^\s*image:\s*(\S+)\s*$", compose, re.M)
    if len(images) != 1:
        sys.exit("compose.yaml names no image, or more than one")
    cron = guide_cron_lines(guide)
    if sorted(cron) != sorted(CRON_KINDS):
        sys.exit(f"the guide's crontab lines start {sorted(cron)}, not {sorted(CRON_KINDS)}")

    recipes = []  # (name, a function of a Night that gives its commands and their folder)
    for kind in CRON_KINDS:
        command = cron_command(cron[kind])
        recipes.append((f"the guide's crontab line with {kind}",
                        lambda night, command=command: ([night.programs(command)], night.home)))
    for unit in UNITS:
        text = (source / unit).read_text().replace(BINDIR_PLACEHOLDER, "/usr/bin")
        def commands(night, text=text):
            folder, lines = unit_commands(text, night.home)
            return [night.programs(line) for line in lines], folder
        recipes.append((unit, commands))

    failed = 0
    for name, commands in recipes:
        for grabber_fails in (False, True):
            with tempfile.TemporaryDirectory() as scratch:
                night = Night(scratch, tool, images[0], grabber_fails)
                status = night.run(*commands(night))
                faults = night.faults(status, grabber_fails)
            case = f"{name}, " + ("the grabber failing" if grabber_fails else "the grabber succeeding")
            if faults:
                failed += 1
                print(f"FAIL {case}:\n  " + "\n  ".join(faults))
            else:
                print(f"ok   {case}")
    if failed:
        sys.exit(f"{failed} recipe runs failed")


if __name__ == "__main__":
    try:
        main()
    except ValueError as error:
        sys.exit(str(error))
