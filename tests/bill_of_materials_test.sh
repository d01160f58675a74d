#!/bin/sh
# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
# packaging/bill-of-materials writes a bill that lists each file of a made-up
# release, with the code of others that its build record names in a static
# archive; its check passes that bill, and fails on a bill that leaves out an
# artifact, gives one another checksum, or names one that is not there.
#   bill_of_materials_test.sh BILL_OF_MATERIALS
set -eu
bill_tool=$1
dist=$(mktemp -d)
trap 'rm -rf "$dist" "$dist.json"' EXIT
printf 'deb\n' > "$dist/listings-rewrite_1.0.0_amd64.deb"
printf 'tarball\n' > "$dist/listings-rewrite-1.0.0-linux-x86_64.tar.gz"
printf 'symbols\n' > "$dist/listings-rewrite-1.0.0-symbols.tar.xz"
printf 'sums\n' > "$dist/SHA256SUMS"
cat > "$dist/BUILD-RECORD.txt" <<RECORD
listings-rewrite 1.0.0: how this release was built
the code of others in each static program (packaging/third-party-notices):
  listings-rewrite-1.0.0-linux-x86_64.tar.gz: libc6-dev 2.36-9, libstdc++-12-dev 12.2.0-14, libgcc-12-dev 12.2.0-14
the corresponding source of its LGPL code, offered in writing in the notices: glibc 2.36-9
RECORD
bill=$dist/listings-rewrite-1.0.0.cdx.json
SOURCE_DATE_EPOCH=0 python3 "$bill_tool" write "$dist" 1.0.0 > "$bill"
python3 "$bill_tool" check "$dist" "$bill" > /dev/null || { echo "the bill of a whole release fails"; exit 1; }
for wanted in '"glibc"' 'LGPL-2.1-or-later' '"pkg:deb/debian/libstdc++-12-dev@12.2.0-14"' 'listings-rewrite-1.0.0-symbols.tar.xz'; do
  grep -qF -- "$wanted" "$bill" || { echo "the bill lacks $wanted"; exit 1; }
done
grep -qF 'SHA256SUMS' "$bill" && { echo "the bill lists SHA256SUMS"; exit 1; }
failed=0
refused() {
  if python3 "$bill_tool" check "$dist" "$dist.json" > /dev/null 2>&1; then
    echo "passes: $1"
    failed=1
  fi
}
python3 - "$bill" "$dist.json" deb <<'PY'
import json, sys
bill = json.load(open(sys.argv[1]))
bill["components"] = [c for c in bill["components"] if not c["name"].endswith(".deb")]
json.dump(bill, open(sys.argv[2], "w"))
PY
refused "an artifact left out"
sed 's/"content": "[0-9a-f]/"content": "0/' "$bill" > "$dist.json"
refused "another checksum"
cp "$bill" "$dist.json"
printf 'more\n' > "$dist/listings-rewrite-1.0.0-win64.zip"
refused "a file of the release not in the bill"
rm "$dist/listings-rewrite-1.0.0-win64.zip" "$dist/listings-rewrite_1.0.0_amd64.deb"
refused "an artifact in the bill not in the release"
[ "$failed" = 0 ] && echo "bill-of-materials: a whole bill passes, each wrong one fails"
exit "$failed"
