#!/bin/sh
# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
# packaging/check-offer-contact passes a Maintainer whose address can
# receive mail, silently, and fails one that cannot, saying so, each from a
# packaging/control of its own beside a copy of the script; --warn and
# LISTINGS_REWRITE_PLACEHOLDER_CONTACT=yes let the second pass, still saying
# so. The copy is run by bash, its interpreter, as the temporary directory
# may be mounted noexec.
#   offer_contact_test.sh CHECK
set -eu
check=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$check" "$dir/check-offer-contact"
failed=0
rows=0
# address | 0 if it receives mail, 1 if not
while IFS='|' read -r address expected; do
  rows=$((rows + 1))
  printf 'Source: listings-rewrite\nMaintainer: The Team <%s>\n' "$address" > "$dir/control"
  status=0
  env -u LISTINGS_REWRITE_PLACEHOLDER_CONTACT bash "$dir/check-offer-contact" < /dev/null 2> "$dir/said" ||
    status=$?
  if [ "$status" != "$expected" ]; then
    echo "$address: status $status, not $expected"
    failed=1
  fi
  for allowed in --warn placeholder; do
    status=0
    if [ $allowed = --warn ]; then
      env -u LISTINGS_REWRITE_PLACEHOLDER_CONTACT bash "$dir/check-offer-contact" --warn < /dev/null \
        2> "$dir/warned" || status=$?
    else
      LISTINGS_REWRITE_PLACEHOLDER_CONTACT=yes bash "$dir/check-offer-contact" < /dev/null 2> "$dir/warned" ||
        status=$?
    fi
    [ "$status" = 0 ] || { echo "$address: status $status with $allowed"; failed=1; }
    cmp -s "$dir/said" "$dir/warned" || { echo "$address: says other with $allowed"; failed=1; }
  done
  if [ "$expected" = 1 ] && ! grep -qF "$address" "$dir/said"; then
    echo "$address: refused without naming it"
    failed=1
  elif [ "$expected" = 0 ] && [ -s "$dir/said" ]; then
    echo "$address: passes, but says something"
    failed=1
  fi
done <<'TABLE'
dev@listings-rewrite.invalid|1
dev@LISTINGS-REWRITE.INVALID|1
dev@x.invalid.|1
dev@invalid|1
dev@localhost|1
team@example.org|1
team@example.com.|1
team@lists.example.com|1
a@b.test|1
a@host.localhost|1
a@b.example|1
team@listings-rewrite.org|0
maintainer@example.org.uk|0
someone@invalid.net|0
TABLE
[ "$rows" = 14 ] || { echo "$rows rows of the table read, not 14"; failed=1; }
[ "$failed" = 0 ] && echo "check-offer-contact: each address as the table says"
exit "$failed"
