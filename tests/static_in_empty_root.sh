#!/bin/sh
# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
# The static binary in an empty root, with nothing but itself and its input:
# it writes the right output of the sample listings, and a missing input
# gives the same report (its offset too) and status 1 as outside the root,
# without /proc. A binary of another processor runs under its emulator, which
# must be static: the kernel starts it from outside the root, through a
# binfmt_misc entry of the test's own (in a user namespace, so the machine's
# entries stay as they are).
#   static_in_empty_root.sh TOOL EXAMPLES_DIR MODEL [EMULATOR]
# MODEL is the awk program that gives the expected output. Exits 77
# (skipped) where no such root can be made, found out without the tool;
# after that, anything the tool does wrong fails.
set -eu
tool=$1
examples=$2
model=$3
emulator=${4:-}
# In the system's temporary directory, or beside the tool where that is
# mounted noexec: the copies of the tool and of its emulator start from there.
scratch=$(mktemp -d)
if findmnt -nro OPTIONS -T "$scratch" | tr , '\n' | grep -qx noexec; then
  rmdir "$scratch"
  scratch=$(mktemp -d "$(cd "$(dirname "$tool")" && pwd)/empty-root.XXXXXX")
fi
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/root" "$scratch/probe" "$scratch/empty"

# The ELF header of the tool (class, byte order, type, machine) is what the
# kernel hands to the emulator.
[ -f "$tool" ] || { echo "no tool at $tool"; exit 1; }
magic=$(od -An -v -tx1 -N20 "$tool" | tr -d ' \n' | sed 's/../\\x&/g')
mask='\xff\xff\xff\xff\xff\xff\xff\x00\x00\x00\x00\x00\x00\x00\x00\x00\xff\xff\xff\xff'

# Runs a command in the root $1, as root or in a user namespace.
in_root() {
  if [ -n "$emulator" ]; then
    unshare --user --map-root-user --mount sh -c '
      mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc 2>/dev/null &&
        printf "%s" ":listings-rewrite-test:M::$1:$2:$3:F" > /proc/sys/fs/binfmt_misc/register ||
        { echo "no binfmt_misc of its own in a user namespace here" >&2; exit 125; }
      shift 3
      exec chroot "$@"' sh "$magic" "$mask" "$emulator" "$@"
  elif [ "$(id -u)" = 0 ]; then
    chroot "$@"
  else
    unshare --user --map-root-user chroot "$@"
  fi
}

# Whether a root can be made here: chroot runs in it and finds no command
# there (127).
status=0
in_root "$scratch/probe" /absent 2> "$scratch/probe-err" || status=$?
if [ "$status" != 127 ]; then
  echo "no empty root here (chroot needs root or a user namespace): $(cat "$scratch/probe-err")"
  exit 77
fi
if [ -n "$emulator" ]; then
  cp "$emulator" "$scratch/probe/emulator"
  if ! in_root "$scratch/probe" /emulator --version > /dev/null 2>&1; then
    echo "$emulator does not run in an empty root: it needs a static emulator (qemu-user-static)"
    exit 77
  fi
fi

cp "$tool" "$scratch/root/listings-rewrite"
cp "$examples/xmltvListings.xml" "$scratch/root/"
LC_ALL=C awk -f "$model" "$examples/xmltvListings.xml" > "$scratch/expected"
status=0
in_root "$scratch/root" /listings-rewrite || status=$?
[ "$status" = 0 ] || { echo "exit status $status in the empty root, not 0"; exit 1; }
cmp "$scratch/root/Listings.xml" "$scratch/expected"

rm "$scratch/root/xmltvListings.xml" "$scratch/root/Listings.xml"
status=0
in_root "$scratch/root" /listings-rewrite 2> "$scratch/root-err" || status=$?
[ "$status" = 1 ] || { echo "exit status $status in the empty root, not 1"; cat "$scratch/root-err"; exit 1; }
status=0
(cd "$scratch/empty" && $emulator "$scratch/root/listings-rewrite") 2> "$scratch/outside-err" || status=$?
[ "$status" = 1 ] || { echo "exit status $status outside, not 1"; exit 1; }
cmp "$scratch/root-err" "$scratch/outside-err"
cr=$(printf '\r')
grep -q "^Exception EInOutError in module listings-rewrite at [0-9A-F]\{8\}\.$cr\$" "$scratch/root-err"
grep -qx "File not found\.$cr" "$scratch/root-err"
echo "the right output and the same report in an empty root${emulator:+, under $emulator}"
