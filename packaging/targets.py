#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
"""The targets of the release, one row each, from packaging/targets.toml.

As a module: `targets()` gives every Target in the table's order, and
`target(name)` one of them. As a command, for scripts:

    packaging/targets.py names [--system S] [--suite S] [--artifact A]
        the names of the targets that match, one a line
    packaging/targets.py get NAME KEY
        one key of one target (a list's items one a line; a table's items
        as KEY=VALUE lines; true or false for a flag)
    packaging/targets.py get NAME KEY KEY...
        several keys of one target whose values are text, one a line, in
        the order asked (an empty value an empty line)
"""

import argparse
import re
import sys
import tomllib
from dataclasses import dataclass, field
from pathlib import Path

TABLE = Path(__file__).resolve().parent / "targets.toml"

KEYS = {
    "name": str, "system": str, "title": str, "processor": str, "uname": list, "toolchain": str,
    "triple": str, "binutils": str, "emulator": str, "qemu_cpu": str, "runtime_from": str,
    "local_entry": bool, "artifacts": list, "platform": str, "suites": list, "depends": str,
}
SYSTEMS = {"linux": ("elf", {"class", "order", "machine", "flags"}), "windows": ("pe", {"machine", "magic"})}
ARTIFACTS = {"linux": {"deb", "tarball"}, "windows": {"zip"}}
SUITES = {"native", "wine", "qemu", "sweeps"}
# An OCI platform: the OS, the architecture and an optional variant.
PLATFORM = re.compile(r"([a-z0-9]+)/([a-z0-9]+)(?:/(v[0-9]+))?")


@dataclass(frozen=True)
class Target:
    name: str
    system: str
    title: str
    processor: str
    uname: list
    toolchain: str
    triple: str
    binutils: str
    emulator: str
    qemu_cpu: str
    runtime_from: str
    local_entry: bool
    artifacts: list
    platform: str
    suites: list
    depends: str
    elf: dict = field(default_factory=dict)
    pe: dict = field(default_factory=dict)

    @property
    def qemu(self):
        """qemu's name for the processor ("aarch64" for "qemu-aarch64"), or ""."""
        return self.emulator.removeprefix("qemu-") if self.emulator.startswith("qemu-") else ""

    @property
    def oci(self):
        """The platform's OS, architecture and variant (None without one),
        as an OCI image index names them; None for a target without an
        image."""
        found = PLATFORM.fullmatch(self.platform)
        return found.group(1, 2, 3) if found else None

    def tarball(self, version):
        return f"listings-rewrite-{version}-linux-{self.processor}.tar.gz"

    def deb(self, version):
        return f"listings-rewrite_{version}_{self.name}.deb"

    def zip(self, version):
        return f"listings-rewrite-{version}-{self.name}.zip"

    def artifact_names(self, version):
        return [getattr(self, kind)(version) for kind in self.artifacts]


class TableError(ValueError):
    pass


def parse(text, where="targets.toml"):
    """Every Target of a table's text, checked for its keys and values."""
    rows = tomllib.loads(text).get("target", [])
    if not rows:
        raise TableError(f"{where}: no [[target]]")
    found, names, platforms = [], set(), set()
    for row in rows:
        name = row.get("name", "?")
        system = row.get("system")
        if system not in SYSTEMS:
            raise TableError(f"{where}: {name}: system {system!r}, not one of {sorted(SYSTEMS)}")
        header, header_keys = SYSTEMS[system]
        wanted = set(KEYS) | {header}
        if set(row) != wanted:
            raise TableError(f"{where}: {name}: keys missing {sorted(wanted - set(row))}, "
                             f"not known {sorted(set(row) - wanted)}")
        for key, kind in KEYS.items():
            if not isinstance(row[key], kind):
                raise TableError(f"{where}: {name}: {key} is no {kind.__name__}")
        if set(row[header]) != header_keys:
            raise TableError(f"{where}: {name}: {header} has the keys {sorted(row[header])}, "
                             f"not {sorted(header_keys)}")
        if not set(row["artifacts"]) <= ARTIFACTS[system] or not row["artifacts"]:
            raise TableError(f"{where}: {name}: artifacts {row['artifacts']}")
        if not set(row["suites"]) <= SUITES or not row["suites"]:
            raise TableError(f"{where}: {name}: suites {row['suites']}")
        platform = PLATFORM.fullmatch(row["platform"])
        if system == "linux" and (platform is None or platform[1] != "linux" or "tarball" not in row["artifacts"]):
            raise TableError(f"{where}: {name}: platform {row['platform']!r}, not linux/ARCHITECTURE[/VARIANT] "
                             "of a target with a tarball")
        if system == "windows" and row["platform"]:
            raise TableError(f"{where}: {name}: platform {row['platform']!r} of a Windows target, which has no "
                             "image")
        if row["platform"] and row["platform"] in platforms:
            raise TableError(f"{where}: two targets of the platform {row['platform']}")
        platforms.add(row["platform"])
        if name in names:
            raise TableError(f"{where}: two targets named {name}")
        names.add(name)
        found.append(Target(**row))
    return found


def targets(table=TABLE):
    return parse(Path(table).read_text(encoding="utf-8"), str(table))


def target(name, table=TABLE):
    for row in targets(table):
        if row.name == name:
            return row
    raise TableError(f"no target {name} in {table}: one of {', '.join(t.name for t in targets(table))}")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    names = commands.add_parser("names")
    names.add_argument("--system")
    names.add_argument("--suite")
    names.add_argument("--artifact")
    get = commands.add_parser("get")
    get.add_argument("name")
    get.add_argument("keys", nargs="+", metavar="key")
    args = parser.parse_args(argv)
    try:
        if args.command == "names":
            for row in targets():
                if ((args.system is None or row.system == args.system) and
                        (args.suite is None or args.suite in row.suites) and
                        (args.artifact is None or args.artifact in row.artifacts)):
                    print(row.name)
            return 0
        row = target(args.name)
        for key in args.keys:
            if key not in KEYS and key not in ("elf", "pe", "qemu"):
                raise TableError(f"no key {key}")
        values = [getattr(row, key) for key in args.keys]
        if len(values) > 1:
            for key, value in zip(args.keys, values):
                if not isinstance(value, str):
                    raise TableError(f"{key} is no text, which only a key asked for alone may be")
            for value in values:
                print(value)
            return 0
        value = values[0]
        if isinstance(value, bool):
            print("true" if value else "false")
        elif isinstance(value, list):
            for item in value:
                print(item)
        elif isinstance(value, dict):
            for key, item in value.items():
                print(f"{key}={item}")
        else:
            print(value)
        return 0
    except TableError as error:
        print(f"targets: {error}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
