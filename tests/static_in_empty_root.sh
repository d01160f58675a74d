#!/bin/sh
# The static binary in an empty root, with nothing but itself and its input:
# it rewrites the sample listings as it does outside, and a failing run
# reports the same bytes as outside, without /proc.
#   static_in_empty_root.sh TOOL EXAMPLES_DIR
# Exits 77 (skipped) where no root of its own can be made.
set -eu
tool=$1
examples=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/root" "$scratch/outside" "$scratch/empty"
cp "$tool" "$scratch/root/listings-rewrite"
cp "$examples/xmltvListings.xml" "$scratch/root/"
cp "$examples/xmltvListings.xml" "$scratch/outside/"

in_root() {
  if [ "$(id -u)" = 0 ]; then chroot "$scratch/root" /listings-rewrite; else unshare -r chroot "$scratch/root" /listings-rewrite; fi
}
if ! in_root; then
  echo "no empty root here (chroot needs root or a user namespace)"
  exit 77
fi
(cd "$scratch/outside" && "$scratch/root/listings-rewrite")
cmp "$scratch/root/Listings.xml" "$scratch/outside/Listings.xml"

rm "$scratch/root/xmltvListings.xml" "$scratch/root/Listings.xml"
status=0
in_root 2> "$scratch/root-err" || status=$?
[ "$status" = 1 ] || { echo "exit status $status in the empty root, not 1"; exit 1; }
status=0
(cd "$scratch/empty" && "$scratch/root/listings-rewrite") 2> "$scratch/outside-err" || status=$?
[ "$status" = 1 ] || { echo "exit status $status outside, not 1"; exit 1; }
cmp "$scratch/root-err" "$scratch/outside-err"
grep -q "^Exception EInOutError in module listings-rewrite at [0-9A-F]\{8\}\.$(printf '\r')\$" "$scratch/root-err"
echo "the same output and the same report in an empty root"
