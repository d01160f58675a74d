#!/bin/sh
# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
# packaging/check-sources passes a folder that holds a source package whole
# (a .dsc and the files it names, made up here), and fails, one case at a
# time, without the .dsc, without a file it names, with a file changed, and
# with a file of another size than the .dsc gives. A version with an epoch
# names the .dsc without it, as Debian names its files.
#   check_sources_test.sh CHECK
set -eu
check=$1
dist=$(mktemp -d)
trap 'rm -rf "$dist"' EXIT
cd "$dist"
printf 'the upstream source\n' > demo_1.0.orig.tar.xz
printf 'the packaging\n' > demo_1.0-1.debian.tar.xz
dsc() {
  echo "Format: 3.0 (quilt)"
  echo "Source: demo"
  echo "Version: 1.0-1"
  echo "Checksums-Sha256:"
  for file in demo_1.0.orig.tar.xz demo_1.0-1.debian.tar.xz; do
    echo " $(sha256sum < "$file" | cut -d ' ' -f 1) $(stat -c %s "$file") $file"
  done
}
dsc > demo_1.0-1.dsc
"$check" "$dist" demo=1.0-1 > /dev/null || { echo "a whole source package fails"; exit 1; }
failed=0
refused() {
  if "$check" "$dist" demo=1.0-1 > /dev/null 2>&1; then
    echo "passes: $1"
    failed=1
  fi
}
mv demo_1.0-1.dsc kept.dsc
refused "without the .dsc"
mv kept.dsc demo_1.0-1.dsc
mv demo_1.0-1.debian.tar.xz kept
refused "without a file the .dsc names"
mv kept demo_1.0-1.debian.tar.xz
cp demo_1.0.orig.tar.xz kept
printf 'the upstream sourcf\n' > demo_1.0.orig.tar.xz
refused "with a file changed"
mv kept demo_1.0.orig.tar.xz
cp demo_1.0-1.dsc kept.dsc
# The same file, but the .dsc gives it one byte more.
awk '$3 == "demo_1.0.orig.tar.xz" { $2 = $2 + 1; $0 = " " $0 } { print }' kept.dsc > demo_1.0-1.dsc
refused "with a file of another size"
mv kept.dsc demo_1.0-1.dsc
"$check" "$dist" demo=1.0-1 > /dev/null || { echo "the whole package again fails"; exit 1; }
"$check" "$dist" demo=1:1.0-1 > /dev/null || { echo "a version with an epoch fails"; exit 1; }
[ "$failed" = 0 ] && echo "check-sources: a whole source package passes, each wrong one fails"
exit "$failed"
