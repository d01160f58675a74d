#!/bin/sh
# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
# The Debian package of this build passes lintian without an error or a
# warning.  lintian_check.sh BUILD_DIR PACKAGE
# Exits 77 (skipped) where lintian or dpkg-deb is not installed.
set -eu
build=$1
package=$2
for command in lintian dpkg-deb; do
  command -v $command > /dev/null || { echo "$command is not installed (apt-get install lintian)"; exit 77; }
done
rm -f "$package"
cmake --build "$build" --target deb > /dev/null
[ -f "$package" ] || { echo "the target deb made no $package"; exit 1; }
lintian --fail-on error,warning "$package"
