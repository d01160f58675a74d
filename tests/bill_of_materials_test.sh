#!/bin/sh
# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
# packaging/bill-of-materials writes a bill that lists each file of a made-up
# release, with the code of others that its build record names in a static
# archive and a zip, and nothing but our program in a .deb (the table
# below, an epoch among the versions); its check passes that bill, and fails
# on each wrong one: an artifact left out, named twice or not in the
# release, a checksum other than its own or SHA256SUMS's or under another
# name, a library the record does not name, another version or licence of
# one, our program left out or of another version, a file described as
# another, and a bill of another format version or program.
#   bill_of_materials_test.sh BILL_OF_MATERIALS
set -eu
bill_tool=$1
dist=$(mktemp -d)
trap 'rm -rf "$dist" "$dist.json" "$dist.whole.json" "$dist.expected"' EXIT
printf 'deb\n' > "$dist/listings-rewrite_1.0.0_amd64.deb"
printf 'tarball\n' > "$dist/listings-rewrite-1.0.0-linux-x86_64.tar.gz"
printf 'zip\n' > "$dist/listings-rewrite-1.0.0-win64.zip"
printf 'symbols\n' > "$dist/listings-rewrite-1.0.0-symbols.tar.xz"
cat > "$dist/BUILD-RECORD.txt" <<RECORD
listings-rewrite 1.0.0: how this release was built
the code of others in each static program (packaging/third-party-notices):
  listings-rewrite-1.0.0-linux-x86_64.tar.gz: libc6-dev 2.36-9, libstdc++-12-dev 12.2.0-14, libgcc-12-dev 1:12.2.0-14
  listings-rewrite-1.0.0-win64.zip: mingw-w64-x86-64-dev 10.0.0-3, g++-mingw-w64-x86-64-win32 12.2.0-14+25.2, gcc-mingw-w64-x86-64-win32 12.2.0-14+25.2
the corresponding source of its LGPL code, offered in writing in the notices: glibc 2.36-9
RECORD
bill=$dist/listings-rewrite-1.0.0.cdx.json
SOURCE_DATE_EPOCH=0 python3 "$bill_tool" write "$dist" 1.0.0 > "$bill"
(cd "$dist" && sha256sum listings-rewrite* > SHA256SUMS)
python3 "$bill_tool" check "$dist" "$bill" > /dev/null || { echo "the bill of a whole release fails"; exit 1; }
# What each artifact holds, as a distributor reads it: "name version purl licences".
python3 - "$bill" > "$dist.json" <<'PY'
import json, sys
for artifact in json.load(open(sys.argv[1]))["components"]:
    print(artifact["name"])
    for inner in artifact.get("components", []):
        licences = ",".join(l.get("expression") or l["license"].get("id") or l["license"]["name"]
                            for l in inner["licenses"])
        print(f"  {inner['name']} {inner['version']} {inner.get('purl', '-')} {licences}")
PY
cat > "$dist.expected" <<'EXPECTED'
listings-rewrite-1.0.0-linux-x86_64.tar.gz
  listings-rewrite 1.0.0 - MIT
  glibc 2.36 pkg:deb/debian/libc6-dev@2.36-9 LGPL-2.1-or-later
  libstdc++ 12.2.0 pkg:deb/debian/libstdc%2B%2B-12-dev@12.2.0-14 GPL-3.0-or-later WITH GCC-exception-3.1
  libgcc 12.2.0 pkg:deb/debian/libgcc-12-dev@1%3A12.2.0-14 GPL-3.0-or-later WITH GCC-exception-3.1
listings-rewrite-1.0.0-symbols.tar.xz
listings-rewrite-1.0.0-win64.zip
  listings-rewrite 1.0.0 - MIT
  mingw-w64-crt 10.0.0 pkg:deb/debian/mingw-w64-x86-64-dev@10.0.0-3 ZPL-2.1,public domain, and other permissive licences
  libstdc++ 12.2.0 pkg:deb/debian/g%2B%2B-mingw-w64-x86-64-win32@12.2.0-14%2B25.2 GPL-3.0-or-later WITH GCC-exception-3.1
  libgcc 12.2.0 pkg:deb/debian/gcc-mingw-w64-x86-64-win32@12.2.0-14%2B25.2 GPL-3.0-or-later WITH GCC-exception-3.1
listings-rewrite_1.0.0_amd64.deb
  listings-rewrite 1.0.0 - MIT
EXPECTED
diff "$dist.expected" "$dist.json" || { echo "the bill's artifacts hold other components than the table above"; exit 1; }
rm "$dist.expected"
# Each wrong bill below takes the place of the whole one, kept here.
cp "$bill" "$dist.whole.json"
failed=0
refused() {
  if python3 "$bill_tool" check "$dist" "$bill" > /dev/null 2>&1; then
    echo "passes: $1"
    failed=1
  fi
}
edit() {
  python3 - "$dist.whole.json" "$bill" "$1" <<'PY'
import json, sys
bill = json.load(open(sys.argv[1]))
artifacts = bill["components"]
if sys.argv[3] == "drop-deb":
    bill["components"] = [c for c in artifacts if not c["name"].endswith(".deb")]
elif sys.argv[3] == "zero-checksum":
    artifacts[0]["hashes"][0]["content"] = "0" * 64
elif sys.argv[3] == "library-in-deb":
    deb = next(c for c in artifacts if c["name"].endswith(".deb"))
    tarball = next(c for c in artifacts if c["name"].endswith(".tar.gz"))
    deb["components"].append(tarball["components"][1])
elif sys.argv[3] == "other-version":
    tarball = next(c for c in artifacts if c["name"].endswith(".tar.gz"))
    tarball["components"][1]["purl"] = "pkg:deb/debian/libc6-dev@2.36-8"
elif sys.argv[3] == "other-licence":
    tarball = next(c for c in artifacts if c["name"].endswith(".tar.gz"))
    tarball["components"][1]["licenses"] = [{"license": {"id": "MIT"}}]
elif sys.argv[3] == "other-hash-name":
    artifacts[0]["hashes"][0]["alg"] = "MD5"
elif sys.argv[3] == "more-hashes":
    artifacts[0]["hashes"].append({"alg": "SHA-512", "content": "0" * 128})
elif sys.argv[3] == "program-left-out":
    tarball = next(c for c in artifacts if c["name"].endswith(".tar.gz"))
    del tarball["components"][0]
elif sys.argv[3] == "program-of-another-version":
    deb = next(c for c in artifacts if c["name"].endswith(".deb"))
    deb["components"][0]["version"] = "0.9"
elif sys.argv[3] == "symbols-described-otherwise":
    symbols = next(c for c in artifacts if c["name"].endswith("-symbols.tar.xz"))
    symbols["description"] = "Debian source of code linked into the static programs"
elif sys.argv[3] == "bill-of-another-program-version":
    bill["metadata"]["component"]["version"] = "9.9"
elif sys.argv[3] == "another-format-version":
    bill["specVersion"] = "1.4"
elif sys.argv[3] == "twice":
    wrong = json.loads(json.dumps(artifacts[0]))
    wrong["hashes"][0]["content"] = "1" * 64
    artifacts.insert(0, wrong)
json.dump(bill, open(sys.argv[2], "w"))
PY
}
edit drop-deb
refused "an artifact left out"
edit zero-checksum
refused "another checksum"
edit library-in-deb
refused "a library the record does not name in the .deb"
edit other-version
refused "another version of the C library than the record's"
edit other-licence
refused "the C library under another licence"
edit twice
refused "an artifact named twice, first with another checksum"
edit other-hash-name
refused "its SHA-256 named as another hash"
edit more-hashes
refused "a hash more than its SHA-256"
edit program-left-out
refused "our program left out of the tarball"
edit program-of-another-version
refused "our program of another version in the .deb"
edit symbols-described-otherwise
refused "the symbol files described as source"
edit bill-of-another-program-version
refused "a bill of another version of our program"
edit another-format-version
refused "a bill of another version of the format"
cp "$dist.whole.json" "$bill"
cp "$dist/SHA256SUMS" "$dist/SHA256SUMS.good"
sed '1s/^[0-9a-f]\{64\}/1111111111111111111111111111111111111111111111111111111111111111/' \
  "$dist/SHA256SUMS.good" > "$dist/SHA256SUMS"
rm "$dist/SHA256SUMS.good"
refused "a checksum that SHA256SUMS does not give"
(cd "$dist" && sha256sum listings-rewrite* > SHA256SUMS)
python3 "$bill_tool" check "$dist" "$bill" > /dev/null || { echo "the bill fails once SHA256SUMS is right again"; exit 1; }
printf 'more\n' > "$dist/listings-rewrite-1.0.0-win32.zip"
refused "a file of the release not in the bill"
rm "$dist/listings-rewrite-1.0.0-win32.zip" "$dist/listings-rewrite_1.0.0_amd64.deb"
refused "an artifact in the bill not in the release"
sed -i '/the code of others/,$d' "$dist/BUILD-RECORD.txt"
if python3 "$bill_tool" write "$dist" 1.0.0 > /dev/null 2>&1; then
  echo "writes a bill from a record without the code of others"
  failed=1
fi
[ "$failed" = 0 ] && echo "bill-of-materials: a whole bill passes, each wrong one fails"
exit "$failed"
