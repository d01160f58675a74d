# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
"""listings-rewrite-VERSION-oci.tar: the release's container images, one
for each Linux target with a platform in packaging/targets.toml, in one OCI
image layout packed in a tar archive. Each image holds its target's static
program and texts, taken from the release's tarball, on no base image.

The archive is the same bytes for the same tarballs, commit and
SOURCE_DATE_EPOCH: every tar is written here, entries in byte order of
their names, owned by 0:0, with fixed modes and dated at the epoch; the
layers are compressed at one level with no name or time in the gzip
header; the JSON has its keys sorted and no spaces."""

import gzip
import hashlib
import io
import json
import tarfile
import time
from pathlib import PurePosixPath

# Where the image keeps the program and the texts, as the .deb does.
PROGRAM = "usr/bin/listings-rewrite"
DOCS = "usr/share/doc/listings-rewrite"
# The tarball's files (below its folder) and where the image has them.
FROM_TARBALL = (
    ("bin/listings-rewrite", PROGRAM, 0o755),
    ("share/doc/listings-rewrite/README.md", f"{DOCS}/README.md", 0o644),
    ("share/doc/listings-rewrite/LICENSE", f"{DOCS}/LICENSE", 0o644),
    ("share/doc/listings-rewrite/THIRD-PARTY-NOTICES", f"{DOCS}/THIRD-PARTY-NOTICES", 0o644),
)
# The folder the program runs in, where a user mounts the listings.
WORKDIR = "/data"
# The licence of our code, as the bill of materials names it.
LICENCE = "MIT"
# What a user names the image by once it is loaded, but its tag (the
# version): podman calls it localhost/listings-rewrite:VERSION.
REPOSITORY = "listings-rewrite"

INDEX = "application/vnd.oci.image.index.v1+json"
MANIFEST = "application/vnd.oci.image.manifest.v1+json"
CONFIG = "application/vnd.oci.image.config.v1+json"
LAYER = "application/vnd.oci.image.layer.v1.tar+gzip"
REF_NAME = "org.opencontainers.image.ref.name"


def archive_name(version):
    return f"listings-rewrite-{version}-oci.tar"


def reference(version):
    """The name and tag that the archive gives its images."""
    return f"{REPOSITORY}:{version}"


def rfc3339(epoch):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(int(epoch)))


def labels(version, commit, epoch):
    """The labels of every image. The project has no public address yet, so
    no org.opencontainers.image.source."""
    return {
        "org.opencontainers.image.title": "listings-rewrite",
        "org.opencontainers.image.version": version,
        "org.opencontainers.image.revision": commit,
        "org.opencontainers.image.licenses": LICENCE,
        "org.opencontainers.image.created": rfc3339(epoch),
    }


def canonical(value):
    return json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode()


def tar_bytes(entries, epoch):
    """A tar of ENTRIES, (name, mode, data or None for a folder), in byte
    order of their names, owned by 0:0 and dated at EPOCH."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        for name, mode, data in sorted(entries, key=lambda entry: entry[0].encode()):
            info = tarfile.TarInfo(name + ("/" if data is None else ""))
            info.mode, info.mtime = mode, int(epoch)
            info.uid = info.gid = 0
            info.uname = info.gname = ""
            if data is None:
                info.type = tarfile.DIRTYPE
                tar.addfile(info)
            else:
                info.size = len(data)
                tar.addfile(info, io.BytesIO(data))
    return out.getvalue()


def folders_of(names):
    """Every folder above NAMES, each once."""
    found = set()
    for name in names:
        found.update(str(parent) for parent in PurePosixPath(name).parents if str(parent) != ".")
    return found


def layer_entries(files):
    """The layer's entries from FILES, {image path: (mode, data)}."""
    entries = [(name, mode, data) for name, (mode, data) in files.items()]
    entries += [(folder, 0o755, None) for folder in folders_of(files) | {WORKDIR.lstrip("/")}]
    return entries


def tarball_files(tarball, folder):
    """The files of FROM_TARBALL, read from the tarball (a path) whose
    entries lie in FOLDER: {image path: (mode, data)}."""
    files = {}
    with tarfile.open(tarball, mode="r:gz") as tar:
        for inside, image_path, mode in FROM_TARBALL:
            member = tar.getmember(f"{folder}/{inside}")
            files[image_path] = (mode, tar.extractfile(member).read())
    return files


class Blobs:
    """The blobs of the layout, by digest."""

    def __init__(self):
        self.stored = {}

    def add(self, media_type, data, **extra):
        digest = "sha256:" + hashlib.sha256(data).hexdigest()
        self.stored[digest] = data
        return dict({"mediaType": media_type, "digest": digest, "size": len(data)}, **extra)


def image(blobs, platform, files, version, commit, epoch):
    """Adds the image of PLATFORM ((os, architecture, variant)) holding
    FILES; gives its manifest's descriptor, with the platform."""
    system, architecture, variant = platform
    layer_tar = tar_bytes(layer_entries(files), epoch)
    layer = blobs.add(LAYER, gzip.compress(layer_tar, compresslevel=9, mtime=0))
    created = rfc3339(epoch)
    config = {
        "created": created,
        "architecture": architecture,
        "os": system,
        "config": {"Entrypoint": [f"/{PROGRAM}"], "WorkingDir": WORKDIR, "Labels": labels(version, commit, epoch)},
        "rootfs": {"type": "layers", "diff_ids": ["sha256:" + hashlib.sha256(layer_tar).hexdigest()]},
        "history": [{"created": created, "created_by": "packaging/release/oci.py"}],
    }
    if variant:
        config["variant"] = variant
    manifest = {
        "schemaVersion": 2,
        "mediaType": MANIFEST,
        "config": blobs.add(CONFIG, canonical(config)),
        "layers": [layer],
        "annotations": {"org.opencontainers.image.created": created},
    }
    described = {"os": system, "architecture": architecture}
    if variant:
        described["variant"] = variant
    return blobs.add(MANIFEST, canonical(manifest), platform=described)


def layout(images, version, commit, epoch):
    """The layout's files, {name: data}, of IMAGES, (platform, files) each.
    index.json names one image index, tagged with reference(version),
    which names each platform's image."""
    blobs = Blobs()
    manifests = [image(blobs, platform, files, version, commit, epoch) for platform, files in images]
    nested = blobs.add(INDEX, canonical({"schemaVersion": 2, "mediaType": INDEX, "manifests": manifests}),
                       annotations={REF_NAME: reference(version)})
    index = {"schemaVersion": 2, "mediaType": INDEX, "manifests": [nested]}
    found = {"oci-layout": canonical({"imageLayoutVersion": "1.0.0"}), "index.json": canonical(index)}
    for digest, data in blobs.stored.items():
        found[f"blobs/sha256/{digest.removeprefix('sha256:')}"] = data
    return found


def write(path, images, version, commit, epoch):
    """Writes the archive of IMAGES ((platform, files) each) to PATH."""
    files = layout(images, version, commit, epoch)
    entries = [(name, 0o644, data) for name, data in files.items()]
    entries += [(folder, 0o755, None) for folder in folders_of(files)]
    with open(path, "wb") as out:
        out.write(tar_bytes(entries, epoch))


def release_images(builds, dist):
    """The images of the release's tarball builds whose target has a
    platform: (target, tarball path) each, in the table's order."""
    return [(build.target, dist / build.artifact) for build in builds
            if build.kind == "tarball" and build.target.oci is not None]


def make_release_archive(builds, dist, version, commit, epoch):
    """Writes the archive of the release's tarballs in DIST into DIST;
    gives its name, or None for a release without such a tarball."""
    chosen = release_images(builds, dist)
    if not chosen:
        return None
    images = [(target, tarball_files(path, path.name.removesuffix(".tar.gz"))) for target, path in chosen]
    name = archive_name(version)
    write(dist / name, [(target.oci, files) for target, files in images], version, commit, epoch)
    return name
