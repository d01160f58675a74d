#!/bin/sh
# The Debian package of this build passes lintian without an error or a
# warning.  lintian_check.sh BUILD_DIR
# Exits 77 (skipped) where lintian or dpkg-deb is not installed.
set -eu
build=$1
for command in lintian dpkg-deb; do
  command -v $command > /dev/null || { echo "$command is not installed (apt-get install lintian)"; exit 77; }
done
cmake --build "$build" --target deb > /dev/null
report=$(lintian "$build"/listings-rewrite_*.deb 2>&1 | grep -v "running with root privileges" || true)
echo "$report"
! echo "$report" | grep -q '^[EW]:'
