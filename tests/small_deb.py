# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
"""A tiny Debian package for the release tests: a control file and
nothing else."""

import subprocess


def make_deb(tree, deb, fields):
    """Builds DEB from the folder TREE (made here) with a control file of
    FIELDS ({name: value}, in their order, Description last)."""
    (tree / "DEBIAN").mkdir(parents=True)
    # dpkg-deb takes no control folder that others may write, as the
    # folders of a run under umask 000 are (the coverage build's).
    tree.chmod(0o755)
    (tree / "DEBIAN").chmod(0o755)
    (tree / "DEBIAN/control").write_text("".join(f"{name}: {value}\n" for name, value in fields.items()))
    subprocess.run(["dpkg-deb", "-Znone", "--root-owner-group", "--build", str(tree), str(deb)], check=True,
                   stdout=subprocess.DEVNULL)
