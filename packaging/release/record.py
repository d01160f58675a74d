# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
"""BUILD-RECORD.txt: what made each artifact, and what each .deb was made
against; the same lines from every release of one commit on one machine
(packaging/sign-release adds one on the signature, packaging/bill-of-materials
reads the section on the code of others)."""

import os
import shutil
import subprocess
import time
from pathlib import Path

from .checks import CODE_OF_OTHERS, CheckFailed

TOOLS = ("cmake", "dpkg-deb", "dpkg-shlibdeps", "tar", "gzip", "zip")


def output(command, **options):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, text=True, **options).stdout


def packages_of(files):
    """The Debian package and version ("PACKAGE VERSION") that holds each
    of FILES, or "FILE (in no package)"; dpkg is asked once, as it reads
    its whole database for each question."""
    paths = []
    for file in files:
        if not os.path.exists(file):
            raise CheckFailed(f"make-release: {file} does not exist")
        paths.append(os.path.realpath(file))
    # dpkg knows a file of a merged /usr by the name it was packaged under.
    names = paths + [path.removeprefix("/usr") for path in paths]
    done = subprocess.run(["dpkg-query", "--search", "--", *names], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True)
    if done.returncode > 1:
        raise CheckFailed(f"make-release: dpkg-query --search failed with status {done.returncode}")
    holder = {}
    for line in done.stdout.splitlines():
        if not line or line.startswith("diversion "):
            continue
        name, _, path = line.partition(": ")
        holder[path] = holder["/usr" + path] = name.split(",")[0]
    described = {}
    if holder:
        shown = output(["dpkg-query", "--show", "--showformat=${binary:Package} ${Package} ${Version}\n", "--",
                        *holder.values()])
        for line in shown.splitlines():
            name, _, rest = line.strip().partition(" ")
            described[name] = rest.strip()
    held = []
    for path in paths:
        if path not in holder:
            held.append(f"{path} (in no package)")
        elif holder[path] not in described:
            raise CheckFailed(f"make-release: dpkg-query --show does not describe {holder[path]}, which holds {path}")
        else:
            held.append(described[holder[path]])
    return held


def compiler_of(build):
    """The C++ compiler of the build folder BUILD."""
    found = []
    for cache in sorted(Path(build, "CMakeFiles").glob("*/CMakeCXXCompiler.cmake")):
        for line in cache.read_text().splitlines():
            if line.startswith('set(CMAKE_CXX_COMPILER "') and line.endswith('")'):
                found.append(line[len('set(CMAKE_CXX_COMPILER "'):-2])
    if len(found) != 1:
        raise CheckFailed(f"make-release: no compiler found in the build {Path(build).name}")
    return found[0]


def made_by(compiler):
    """The compiler, its linker and the C library it links."""
    linker = output([compiler, "-print-prog-name=ld"]).strip()
    if not linker.startswith("/"):
        linker = shutil.which(linker) or linker
    library = output([compiler, "-print-file-name=libc.a"]).strip()
    if not library.startswith("/"):
        library = output([compiler, "-print-file-name=libmsvcrt.a"]).strip()
    return [compiler, linker, library]


def code_of_others(source, compiler):
    """The packages of others' code in a static program of COMPILER, "PACKAGE VERSION" each."""
    listed = output([str(Path(source, "packaging/third-party-notices")), "--packages", compiler])
    return [line.split(": ", 1)[1] if ": " in line else line for line in listed.splitlines()]


def runtime_of(work, target, version):
    """The runtime packages TARGET's .deb was made against."""
    if target.runtime_from == "machine":
        depends = output(["dpkg-deb", "--field", str(Path(work, f"deb-{target.name}", target.deb(version))),
                          "Depends"]).rstrip("\n")
        return [output(["dpkg-query", "--show", "--showformat=${Package} ${Version}", "--",
                        f"{entry.strip().split(' ')[0]}:{target.name}"])
                for entry in depends.split(",")]
    debs = sorted(Path(work, f"runtime-{target.name}", "debs").glob("*.deb"))
    if not debs:
        raise CheckFailed(f"make-release: no runtime packages of {target.name} in {Path(work, f'runtime-{target.name}')}")
    return [output(["dpkg-deb", "--show", "--showformat=${Package} ${Version}", str(deb)]) for deb in debs]


def commit_of(source):
    return output(["git", "-C", str(source), "rev-parse", "HEAD"]).strip()


def images_section(archive, images):
    """The record's lines on the container image archive ARCHIVE (None
    without one): each image's platform and the tarball whose program and
    texts it holds, from IMAGES, (target, tarball path) each."""
    if archive is None:
        return ""
    lines = [f"the images of {archive}, each of a tarball's program and texts:"]
    lines += [f"  {target.platform}: {tarball.name}" for target, tarball in images]
    return "".join(line + "\n" for line in lines)


def write_record(source, work, version, builds, lgpl_sources, with_sources, epoch):
    """The record's text. BUILDS are the release's builds, in the order of
    its artifacts; LGPL_SOURCES the source packages ("NAME=VERSION")."""
    commit = commit_of(source)
    if output(["git", "-C", str(source), "status", "--porcelain"]).strip():
        commit += ", with changes not committed"
    when = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(int(epoch)))
    lines = [f"listings-rewrite {version}: how this release was built", f"commit: {commit}",
             f"SOURCE_DATE_EPOCH: {epoch} ({when})"]
    tools = [shutil.which(tool) or tool for tool in TOOLS]
    compilers = {build.name: compiler_of(build.folder) for build in builds}
    files = [file for build in builds for file in made_by(compilers[build.name])]
    held = packages_of(tools + files)
    lines.append("tools: " + ", ".join(held[:len(tools)]))
    lines.append("each artifact's compiler, binutils and C library:")
    at = len(tools)
    for build in builds:
        lines.append(f"  {build.artifact}: " + ", ".join(held[at:at + 3]))
        at += 3
    lines.append("the runtime packages each .deb was made against:")
    for build in builds:
        if build.kind == "deb":
            lines.append(f"  {build.target.name}: " + ", ".join(runtime_of(work, build.target, version)))
    lines.append(CODE_OF_OTHERS)
    for build in builds:
        if build.kind != "deb":
            lines.append(f"  {build.artifact}: " + ", ".join(code_of_others(source, compilers[build.name])))
    if lgpl_sources:
        named = ", ".join(name.replace("=", " ", 1) for name in lgpl_sources)
        if with_sources:
            lines.append(f"the corresponding source of its LGPL code, in this release: {named}")
        else:
            lines.append(f"the corresponding source of its LGPL code, offered in writing in the notices: {named}")
    return "".join(line + "\n" for line in lines)
