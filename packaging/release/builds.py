# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
"""The builds of the release: one for each artifact of each target, in
build-release/NAME, made by that build's target (deb, tarball, zip) with
-j1, its log in build-release/NAME.log; lanes of them side by side."""

import subprocess
import sys
import threading
from dataclasses import dataclass
from pathlib import Path

from .checks import CheckFailed


@dataclass(frozen=True)
class Build:
    kind: str        # "deb", "tarball" or "zip": the build's target and the artifact's kind
    target: object   # the row of packaging/targets.toml
    folder: Path     # build-release/NAME

    @property
    def name(self):
        return self.folder.name

    @property
    def artifact(self):
        """The artifact's file name (known once the version is)."""
        return getattr(self.target, self.kind)(self.version)

    @property
    def version(self):
        return project_version(self.folder)


def plan(targets, work):
    """Every build of TARGETS, in the order of the release's artifacts:
    each Linux target's .deb and tarball, then the zips, in the table's
    order."""
    linux = [Build(kind, t, Path(work, f"{kind}-{t.name}")) for t in targets if t.system == "linux"
             for kind in ("deb", "tarball") if kind in t.artifacts]
    windows = [Build("zip", t, Path(work, f"zip-{t.name}")) for t in targets if "zip" in t.artifacts]
    return linux + windows


def cmake_arguments(build, source, work):
    arguments = ["-DLISTINGS_REWRITE_TESTS=OFF"]
    if build.kind == "tarball":
        arguments.append("-DLISTINGS_REWRITE_STATIC=ON")
    if build.target.toolchain:
        arguments.append(f"-DCMAKE_TOOLCHAIN_FILE={Path(source, build.target.toolchain)}")
        if build.kind == "deb":
            arguments.append(f"-DLISTINGS_REWRITE_DEB_RUNTIME={Path(work, f'runtime-{build.target.name}')}")
    return arguments


def make(build, source, work):
    """Configures and builds one artifact; on failure shows its log."""
    log = Path(work, f"{build.name}.log")
    with open(log, "wb") as out:
        made = (subprocess.run(["cmake", "-S", str(source), "-B", str(build.folder),
                                *cmake_arguments(build, source, work)],
                               stdout=out, stderr=subprocess.STDOUT).returncode == 0 and
                subprocess.run(["cmake", "--build", str(build.folder), "-j1", "--target", build.kind],
                               stdout=out, stderr=subprocess.STDOUT).returncode == 0)
    if not made:
        sys.stderr.buffer.write(log.read_bytes())
        print(f"make-release: the build {build.name} failed", file=sys.stderr, flush=True)
        return False
    print(f"built {build.name}", flush=True)
    return True


def lanes_of(builds, count):
    """The lanes: with two, the .debs in one and the archives in the other,
    each in order; with more, every lane takes the next build left."""
    if count == 2:
        return [[b for b in builds if b.kind == "deb"], [b for b in builds if b.kind != "deb"]]
    return None


def make_all(builds, source, work, count=2):
    """Makes BUILDS in COUNT lanes side by side; a lane stops at its first
    failure, the others go on. Fails once all have ended, if one failed."""
    failed = []
    lanes = lanes_of(builds, count)
    if lanes is not None:
        def lane(todo):
            for build in todo:
                if not make(build, source, work):
                    failed.append(build.name)
                    return
        threads = [threading.Thread(target=lane, args=(todo,)) for todo in lanes]
    else:
        left = list(builds)
        lock = threading.Lock()

        def lane():
            while True:
                with lock:
                    if not left:
                        return
                    build = left.pop(0)
                if not make(build, source, work):
                    failed.append(build.name)
                    return
        threads = [threading.Thread(target=lane) for _ in range(count)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    if failed:
        raise CheckFailed(f"make-release: the builds {', '.join(failed)} failed")


def project_version(folder):
    for line in Path(folder, "CMakeCache.txt").read_text().splitlines():
        if line.startswith("CMAKE_PROJECT_VERSION:STATIC="):
            return line.split("=", 1)[1]
    raise CheckFailed(f"make-release: the build {Path(folder).name} has no CMAKE_PROJECT_VERSION")


def version_of(builds):
    """The project's version, as every build's cache has it from
    CMakeLists.txt's project(): all of them agree."""
    versions = {build.name: project_version(build.folder) for build in builds}
    if len(set(versions.values())) != 1:
        raise CheckFailed("make-release: the builds disagree on the version: " +
                          ", ".join(f"{name} {version}" for name, version in versions.items()))
    return next(iter(versions.values()))


def cache_entry(folder, key):
    """KEY's value in the build FOLDER's CMakeCache.txt (KEY:TYPE=VALUE)."""
    for line in Path(folder, "CMakeCache.txt").read_text().splitlines():
        name, _, value = line.partition("=")
        if name.split(":")[0] == key and ":" in name:
            return value
    raise CheckFailed(f"make-release: the build {Path(folder).name} has no {key} in its cache")
