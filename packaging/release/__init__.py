# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
"""The release of the source tree (packaging/make-release): the builds of
packaging/targets.toml's targets (builds), the folder of artifacts and the
build record (assemble, record), and the checks of every artifact (checks),
run in order by main."""
