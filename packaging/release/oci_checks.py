# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
"""The checks of the release's container image archive. check_layout reads
the archive itself: its layout, each image's platform, labels, entry point
and files, and each program's ELF header against its target's row. Podman
runs each image that this machine can run: ContainerRun, with a storage and
a configuration of its own in a temporary folder."""

import filecmp
import gzip
import hashlib
import io
import json
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time
from pathlib import Path

from . import checks
from .checks import CheckFailed

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import binfmt  # noqa: E402

MEDIA = {
    "index": "application/vnd.oci.image.index.v1+json",
    "manifest": "application/vnd.oci.image.manifest.v1+json",
    "config": "application/vnd.oci.image.config.v1+json",
    "layer": "application/vnd.oci.image.layer.v1.tar+gzip",
}
# The files of each image, and the tarball's file (below its folder) that
# each must be, byte for byte.
IMAGE_FILES = {
    "usr/bin/listings-rewrite": "bin/listings-rewrite",
    "usr/share/doc/listings-rewrite/README.md": "share/doc/listings-rewrite/README.md",
    "usr/share/doc/listings-rewrite/LICENSE": "share/doc/listings-rewrite/LICENSE",
    "usr/share/doc/listings-rewrite/THIRD-PARTY-NOTICES": "share/doc/listings-rewrite/THIRD-PARTY-NOTICES",
}
INSTALL = "apt-get install podman runc"


def digest_of(data):
    return "sha256:" + hashlib.sha256(data).hexdigest()


def platform_of(target):
    system, architecture, variant = target.oci
    return {"os": system, "architecture": architecture, **({"variant": variant} if variant else {})}


def wanted_labels(version, commit, epoch, licence):
    return {
        "org.opencontainers.image.title": "listings-rewrite",
        "org.opencontainers.image.version": version,
        "org.opencontainers.image.revision": commit,
        "org.opencontainers.image.licenses": licence,
        "org.opencontainers.image.created": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(int(epoch))),
    }


class Layout:
    """The files of the archive, each blob checked against its digest."""

    def __init__(self, what, path):
        self.what, self.files = what, {}
        with tarfile.open(path, mode="r:") as tar:
            for member in tar.getmembers():
                if member.isfile():
                    self.files[member.name] = tar.extractfile(member).read()
                elif not member.isdir():
                    raise CheckFailed(f"{what}: {member.name} is neither a file nor a folder")
        for name, data in self.files.items():
            if name.startswith("blobs/sha256/") and digest_of(data) != "sha256:" + name.rsplit("/", 1)[1]:
                raise CheckFailed(f"{what}: the blob {name} is not the bytes of its digest")

    def json(self, name):
        if name not in self.files:
            raise CheckFailed(f"{self.what}: no {name}")
        try:
            return json.loads(self.files[name])
        except ValueError as error:
            raise CheckFailed(f"{self.what}: {name} is not JSON ({error})") from None

    def blob(self, descriptor, kind):
        """The bytes that DESCRIPTOR names, of the media type KIND."""
        if descriptor.get("mediaType") != MEDIA[kind]:
            raise CheckFailed(f"{self.what}: a {kind} of the media type {descriptor.get('mediaType')}")
        name = "blobs/sha256/" + str(descriptor.get("digest")).removeprefix("sha256:")
        if name not in self.files or len(self.files[name]) != descriptor.get("size"):
            raise CheckFailed(f"{self.what}: no blob of {descriptor.get('digest')} and size {descriptor.get('size')}")
        return self.files[name]


def tarball_file(tarball, name):
    folder = Path(tarball).name.removesuffix(".tar.gz")
    with tarfile.open(tarball, mode="r:gz") as tar:
        return tar.extractfile(f"{folder}/{name}").read()


def check_layer(what, layer, tarball, epoch):
    """The layer holds the tarball's files at IMAGE_FILES' places, the
    program executable, with the folders above them and /data, owned by 0:0
    and dated at EPOCH; gives the program's bytes."""
    found = {}
    with tarfile.open(fileobj=io.BytesIO(layer), mode="r:") as tar:
        for member in tar.getmembers():
            if (member.uid, member.gid, member.mtime) != (0, 0, int(epoch)):
                raise CheckFailed(f"{what}: {member.name} owned by {member.uid}:{member.gid}, dated "
                                  f"{member.mtime}, not 0:0 at {epoch}")
            if member.isfile():
                found[member.name] = (member.mode, tar.extractfile(member).read())
            elif not member.isdir():
                raise CheckFailed(f"{what}: {member.name} is neither a file nor a folder")
            elif member.name.rstrip("/") == "data" and member.mode != 0o755:
                raise CheckFailed(f"{what}: /data has the mode {member.mode:o}")
        names = {member.name.rstrip("/") for member in tar.getmembers() if member.isdir()}
    if "data" not in names:
        raise CheckFailed(f"{what}: no folder /data")
    if set(found) != set(IMAGE_FILES):
        raise CheckFailed(f"{what}: the files {sorted(found)}, not {sorted(IMAGE_FILES)}")
    for name, inside in IMAGE_FILES.items():
        mode, data = found[name]
        if data != tarball_file(tarball, inside):
            raise CheckFailed(f"{what}: /{name} is not the {inside} of {Path(tarball).name}")
        if mode != (0o755 if name.endswith("bin/listings-rewrite") else 0o644):
            raise CheckFailed(f"{what}: /{name} has the mode {mode:o}")
    return found["usr/bin/listings-rewrite"][1]


def check_layout(archive, images, version, commit, epoch, licence, work):
    """The archive (a path) is an OCI image layout whose index.json names
    one image index, tagged listings-rewrite:VERSION, that names one image
    for each target of IMAGES (a list of (target, its tarball's path)) by
    its platform, and no other; each image's config, labels, entry point
    and layer are the release's, its program its tarball's, with the ELF
    header of its target's row. Gives each target's manifest digest, by
    name."""
    what = Path(archive).name
    layout = Layout(what, archive)
    if layout.json("oci-layout") != {"imageLayoutVersion": "1.0.0"}:
        raise CheckFailed(f"{what}: oci-layout is not that of an image layout 1.0.0")
    top = layout.json("index.json").get("manifests", [])
    if len(top) != 1:
        raise CheckFailed(f"{what}: index.json names {len(top)} entries, not one image index")
    tag = top[0].get("annotations", {}).get("org.opencontainers.image.ref.name")
    if tag != f"listings-rewrite:{version}":
        raise CheckFailed(f"{what}: index.json tags its image index {tag!r}, not listings-rewrite:{version}")
    manifests = json.loads(layout.blob(top[0], "index")).get("manifests", [])
    by_platform = {}
    for descriptor in manifests:
        key = json.dumps(descriptor.get("platform"), sort_keys=True)
        if key in by_platform:
            raise CheckFailed(f"{what}: two images of the platform {key}")
        by_platform[key] = descriptor
    wanted = {json.dumps(platform_of(target), sort_keys=True): (target, tarball) for target, tarball in images}
    if set(by_platform) != set(wanted):
        raise CheckFailed(f"{what}: images of the platforms {sorted(by_platform)}, not {sorted(wanted)}")
    labels = wanted_labels(version, commit, epoch, licence)
    found = {}
    for key, (target, tarball) in wanted.items():
        place = f"{what}, {target.platform}"
        manifest = json.loads(layout.blob(by_platform[key], "manifest"))
        config = json.loads(layout.blob(manifest.get("config", {}), "config"))
        if {k: config.get(k) for k in platform_of(target)} != platform_of(target) or \
                ("variant" in config) != ("variant" in platform_of(target)):
            raise CheckFailed(f"{place}: its config's platform is {config.get('os')}/{config.get('architecture')}"
                              f"/{config.get('variant')}")
        run = config.get("config", {})
        if config.get("created") != labels["org.opencontainers.image.created"]:
            raise CheckFailed(f"{place}: created {config.get('created')}, not at SOURCE_DATE_EPOCH {epoch}")
        if run.get("Labels") != labels:
            raise CheckFailed(f"{place}: the labels {run.get('Labels')}, not {labels}")
        if run.get("Entrypoint") != ["/usr/bin/listings-rewrite"] or run.get("WorkingDir") != "/data" or \
                run.get("Cmd"):
            raise CheckFailed(f"{place}: the entry point {run.get('Entrypoint')} and command {run.get('Cmd')} "
                              f"in {run.get('WorkingDir')}, not /usr/bin/listings-rewrite alone in /data")
        layers = manifest.get("layers", [])
        if len(layers) != 1:
            raise CheckFailed(f"{place}: {len(layers)} layers, not one")
        layer = gzip.decompress(layout.blob(layers[0], "layer"))
        if config.get("rootfs") != {"type": "layers", "diff_ids": [digest_of(layer)]}:
            raise CheckFailed(f"{place}: its config's diff_ids are not its layer's")
        program = check_layer(place, layer, tarball, epoch)
        copy = Path(tempfile.mkdtemp(prefix="oci.", dir=work)) / "listings-rewrite"
        copy.write_bytes(program)
        checks.check_header(place, copy, target)
        found[target.name] = by_platform[key]["digest"]
    return found


class ContainerRun:
    """Podman with a storage, a runtime folder and a containers.conf of its
    own under WORK, as root or not; runc as its runtime."""

    def __init__(self, work):
        for tool, path in (("podman", shutil.which("podman")), ("runc", "/usr/sbin/runc")):
            if not path or not os.access(path, os.X_OK):
                raise CheckFailed(f"make-release: {tool} is missing ({INSTALL}): the container images are "
                                  "checked by running them")
        self.place = Path(tempfile.mkdtemp(prefix="podman.", dir=work))
        # Podman takes a runroot of at most 50 characters, so it lies in /tmp
        # (it holds only the run's state; the images, in the root, stay here).
        self.runroot = Path(tempfile.mkdtemp(prefix="lr-podman.", dir="/tmp"))
        conf = self.place / "containers.conf"
        conf.write_text("[containers]\ndefault_ulimits = []\n")
        self.env = dict(os.environ, CONTAINERS_CONF=str(conf))
        self.podman = ["podman", "--root", str(self.place / "root"), "--runroot", str(self.runroot),
                       "--storage-driver", "vfs", "--runtime", "/usr/sbin/runc", "--cgroup-manager=cgroupfs"]

    def run(self, what, *arguments, **options):
        done = subprocess.run([*self.podman, *arguments], env=self.env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, **options)
        if done.returncode != 0:
            raise CheckFailed(f"{what}: podman {arguments[0]} failed with status {done.returncode}:\n"
                              f"{done.stderr.decode('utf-8', 'replace')}")
        return done.stdout.decode().strip()

    def close(self):
        # vfs leaves files of other owners and modes: podman removes its own.
        subprocess.run([*self.podman, "system", "reset", "--force"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        shutil.rmtree(self.place, ignore_errors=True)
        shutil.rmtree(self.runroot, ignore_errors=True)


def check_binfmt(what, target):
    """A foreign TARGET's image runs through its binfmt_misc entry, which
    must be there, as .ci/emulation makes it."""
    if not target.qemu:
        return
    wrong = binfmt.problem(binfmt.entry_of(target))
    if wrong:
        raise CheckFailed(f"{what}: {wrong}, which its container needs to run (.ci/emulation registers it)")


def user_of_output():
    """The user that the runs give the container (--user) and that must own
    its output: a user without a name here when the check runs as root,
    else the check's own."""
    return (65534, 65534) if os.getuid() == 0 else (os.getuid(), os.getgid())


def check_image_runs(podman, archive, target, sample, expected, outside_report, work):
    """Podman pulls TARGET's image from the archive by its platform, and
    runs it as a user not root with a folder of that user's at /data: it
    rewrites SAMPLE to EXPECTED's bytes, owned by that user, and without
    its input ends with status 1 and OUTSIDE_REPORT (the standard error of
    the tarball's program run outside without its input) on standard error."""
    what = f"{Path(archive).name}, {target.platform}"
    check_binfmt(what, target)
    start = time.monotonic()
    image = podman.run(what, "pull", "--quiet", "--platform", target.platform, f"oci-archive:{archive}")
    shown = json.loads(podman.run(what, "image", "inspect", image))[0]
    if (shown.get("Os"), shown.get("Architecture")) != target.oci[:2]:
        raise CheckFailed(f"{what}: podman pulled an image of {shown.get('Os')}/{shown.get('Architecture')}")
    uid, gid = user_of_output()
    data = Path(tempfile.mkdtemp(prefix="data.", dir=work))
    shutil.copy(sample, data / "xmltvListings.xml")
    os.chown(data, uid, gid)
    os.chown(data / "xmltvListings.xml", uid, gid)
    # --arch with the image's architecture quiets podman's warning that the
    # image is not of this machine's; the image is named by its ID. The tool
    # needs no network, and without one the run needs none of this machine's.
    command = [*podman.podman, "run", "--rm", "--network=none", "--arch", target.oci[1], "--user", f"{uid}:{gid}",
               "--volume", f"{data}:/data", *([f"--env=QEMU_CPU={target.qemu_cpu}"] if target.qemu_cpu else []),
               image]
    done = subprocess.run(command, env=podman.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise CheckFailed(f"{what}: exit status {done.returncode}:\n{done.stderr.decode('utf-8', 'replace')}")
    output = data / "Listings.xml"
    if not output.is_file() or not filecmp.cmp(output, expected, shallow=False):
        raise CheckFailed(f"{what}: not the sample's right output")
    owner = output.stat()
    if (owner.st_uid, owner.st_gid) != (uid, gid):
        raise CheckFailed(f"{what}: Listings.xml owned by {owner.st_uid}:{owner.st_gid}, not {uid}:{gid}")
    for name in ("xmltvListings.xml", "Listings.xml"):
        (data / name).unlink()
    done = subprocess.run(command, env=podman.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    checks.report_line(f"{what}, without its input", "missing input", done.returncode, done.stderr,
                       "File not found.")
    if done.stderr != outside_report:
        raise CheckFailed(f"{what}: without its input, the report\n{done.stderr.decode('utf-8', 'replace')}"
                          f"where its tarball's program reports\n{outside_report.decode('utf-8', 'replace')}")
    podman.run(what, "rmi", image)
    return (f"{what}: pulled by its platform, rewrites the sample right as {uid}:{gid} on a bind mount, and "
            f"reports a missing input as its tarball's program does ({time.monotonic() - start:.1f} s)")


def check_load(podman, archive, version, native):
    """`podman load` takes the archive and names the image of this
    machine's platform (the target NATIVE's) listings-rewrite:VERSION (in
    its localhost/)."""
    what = Path(archive).name
    said = podman.run(what, "load", "--input", str(archive))
    name = f"localhost/listings-rewrite:{version}"
    if f"Loaded image: {name}" not in said.splitlines() and f"Loaded image(s): {name}" not in said.splitlines():
        raise CheckFailed(f"{what}: podman load says {said!r}, not that it loaded {name}")
    shown = json.loads(podman.run(what, "image", "inspect", name))[0]
    if (shown.get("Os"), shown.get("Architecture")) != native.oci[:2]:
        raise CheckFailed(f"{what}: podman load took the image of {shown.get('Os')}/{shown.get('Architecture')}, "
                          f"not this machine's {native.platform}")
    # The README's next step names the image by its short name, as the
    # recipes of "Every night" do.
    podman.run(what, "tag", f"listings-rewrite:{version}", "listings-rewrite:latest")
    tagged = json.loads(podman.run(what, "image", "inspect", "listings-rewrite:latest"))[0]
    if tagged.get("Id") != shown.get("Id"):
        raise CheckFailed(f"{what}: listings-rewrite:latest is not the image that podman load took")
    podman.run(what, "rmi", name, "localhost/listings-rewrite:latest")
    return (f"{what}: podman load names it {name}, of {shown.get('Os')}/{shown.get('Architecture')}, "
            "and podman tag gives it the short name listings-rewrite:latest")
