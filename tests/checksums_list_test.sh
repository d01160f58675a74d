#!/bin/sh
# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
# packaging/check-checksums-list passes a release whose SHA256SUMS names each
# of its artifacts, and fails, one case at a time, on a SHA256SUMS that
# leaves one out, names one twice or one that is not there, holds a line of
# another form or names the files out of order, and on a release without
# artifacts.
#   checksums_list_test.sh CHECK
set -eu
check=$1
dist=$(mktemp -d)
trap 'rm -rf "$dist"' EXIT
cd "$dist"
printf 'deb\n' > listings-rewrite_1.0.0_amd64.deb
printf 'zip\n' > listings-rewrite-1.0.0-win64.zip
printf 'record\n' > BUILD-RECORD.txt
printf 'signature\n' > SHA256SUMS.asc
# What signing adds after SHA256SUMS: the apt repository's signatures and the public key.
printf 'signature\n' > InRelease
printf 'signature\n' > Release.gpg
printf 'key\n' > listings-rewrite-archive-keyring.asc
all() { sha256sum listings-rewrite-1.0.0-win64.zip listings-rewrite_1.0.0_amd64.deb; }
all > SHA256SUMS
"$check" "$dist" > /dev/null || { echo "a whole list fails"; exit 1; }
failed=0
refused() {
  if "$check" "$dist" > /dev/null 2>&1; then
    echo "passes: $1"
    failed=1
  fi
}
all | head -n 1 > SHA256SUMS
refused "an artifact left out"
{ all; all | tail -n 1; } > SHA256SUMS
refused "an artifact named twice"
{ all; sha256sum BUILD-RECORD.txt | sed 's/BUILD-RECORD.txt/missing.zip/'; } > SHA256SUMS
refused "a file that is not there"
{ all; echo "not a checksum"; } > SHA256SUMS
refused "a line of another form"
all | tac > SHA256SUMS
refused "the names out of order"
rm listings-rewrite*
: > SHA256SUMS
refused "no artifact"
[ "$failed" = 0 ] && echo "check-checksums-list: a whole list passes, each wrong one fails"
exit "$failed"
