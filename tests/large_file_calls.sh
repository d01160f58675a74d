#!/bin/sh
# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
# A 32-bit Linux program calls only the variants of the file calls with
# 64-bit offsets, inode numbers and times: none of the names below is among
# its dynamic symbols.  large_file_calls.sh READELF PROGRAM...
# Exits 77 (skipped) where no readelf is installed.
set -eu
readelf=$1
shift
command -v "$readelf" > /dev/null 2>&1 || readelf=readelf
command -v "$readelf" > /dev/null 2>&1 || { echo "readelf is not installed (apt-get install binutils)"; exit 77; }
# The names with 32-bit offsets and inode numbers (EOVERFLOW past 2 GiB or
# for an inode number of 2^32 or more), then those with 64-bit offsets but
# 32-bit times (EOVERFLOW for a date past January 2038).
narrow="open openat creat fopen freopen tmpfile mkstemp mkostemp fseeko ftello fgetpos fsetpos
  lseek pread pwrite preadv pwritev ftruncate truncate fallocate posix_fallocate posix_fadvise mmap
  stat lstat fstat fstatat fcntl lockf readdir statfs fstatfs
  stat64 lstat64 fstat64 fstatat64 fcntl64 utime utimes futimes lutimes futimens utimensat"
status=0
for program in "$@"; do
  symbols=$("$readelf" --dyn-syms -W "$program") || { echo "$readelf cannot read $program"; exit 1; }
  calls=$(echo "$symbols" | awk '$7 == "UND" { sub(/@.*/, "", $8); print $8 }')
  # A dynamic program of the tool's calls read and write at least.
  echo "$calls" | grep -qx read || { echo "no dynamic symbols of the system's calls in $program"; exit 1; }
  for name in $narrow; do
    if echo "$calls" | grep -qx "$name"; then
      echo "$program calls $name"
      status=1
    fi
  done
done
[ $status = 0 ] && echo "no file call with 32-bit offsets or times in $*"
exit $status
