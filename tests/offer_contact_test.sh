#!/bin/sh
# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
# packaging/check-offer-contact passes a Maintainer whose address can
# receive mail, silently, and fails one that cannot or that is not written
# as Name <address>, saying so, each from a packaging/control of its own
# beside a copy of the script; --warn and
# LISTINGS_REWRITE_PLACEHOLDER_CONTACT=yes let the second pass, still saying
# so. With --homepage it does the same with the Homepage, which must be an
# https address under no reserved name. The copy is run by python3, its
# interpreter, as the temporary directory may be mounted noexec.
#   offer_contact_test.sh CHECK
set -eu
check=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$check" "$dir/check-offer-contact"
failed=0
rows=0
# Reads a table of "value|0 if it passes, 1 if not" and checks each value
# as the field FIELD of a control file, with the script's OPTION (or "").
check_table() {
  field=$1
  option=$2
  while IFS='|' read -r value expected; do
    rows=$((rows + 1))
    printf 'Source: listings-rewrite\n%s: %s\n' "$field" "$value" > "$dir/control"
    status=0
    env -u LISTINGS_REWRITE_PLACEHOLDER_CONTACT python3 "$dir/check-offer-contact" ${option:+"$option"} < /dev/null \
      2> "$dir/said" || status=$?
    if [ "$status" != "$expected" ]; then
      echo "$field $value: status $status, not $expected"
      failed=1
    fi
    for allowed in --warn placeholder; do
      status=0
      if [ $allowed = --warn ]; then
        env -u LISTINGS_REWRITE_PLACEHOLDER_CONTACT python3 "$dir/check-offer-contact" ${option:+"$option"} --warn \
          < /dev/null 2> "$dir/warned" || status=$?
      else
        LISTINGS_REWRITE_PLACEHOLDER_CONTACT=yes python3 "$dir/check-offer-contact" ${option:+"$option"} < /dev/null \
          2> "$dir/warned" || status=$?
      fi
      [ "$status" = 0 ] || { echo "$field $value: status $status with $allowed"; failed=1; }
      cmp -s "$dir/said" "$dir/warned" || { echo "$field $value: says other with $allowed"; failed=1; }
    done
    if [ "$expected" = 1 ] && ! grep -qF "$value" "$dir/said"; then
      echo "$field $value: refused without naming it"
      failed=1
    elif [ "$expected" = 0 ] && [ -s "$dir/said" ]; then
      echo "$field $value: passes, but says something"
      failed=1
    fi
  done
}

check_table Maintainer "" <<'TABLE'
The Team <dev@listings-rewrite.invalid>|1
The Team <dev@LISTINGS-REWRITE.INVALID>|1
The Team <dev@x.invalid.>|1
The Team <dev@invalid>|1
The Team <dev@localhost>|1
The Team <team@example.org>|1
The Team <team@example.com.>|1
The Team <team@lists.example.com>|1
The Team <a@b.test>|1
The Team <a@host.localhost>|1
The Team <a@b.example>|1
The Team <team@listings-rewrite.org>|0
The Team <maintainer@example.org.uk>|0
The Team <someone@invalid.net>|0
The Team <a@x.local>|1
The Team <A@X.LOCAL.>|1
The Team <a@local>|1
The Team <a@tv.home.arpa>|1
The Team <a@home.arpa>|1
The Team <a@x.internal>|1
The Team <a@internal>|1
The Team <a@foo.onion>|1
The Team <a@onion>|1
The Team <a@foo.alt>|1
The Team <a@ipv4only.arpa>|1
The Team <a@resolver.arpa>|1
The Team <a@mail.arpa.example.org>|1
The Team <a@alt.org>|0
The Team <a@test>|1
The Team <a@example>|1
The Team <a@example.net>|1
The Team <a@x..org>|1
The Team <dev@listings-rewrite.invalid >|1
The Team <dev@listings-rewrite.org >|1
The Team < dev@listings-rewrite.org>|1
The Team <dev @listings-rewrite.org>|1
The Team <dev@ listings-rewrite.org>|1
The Team dev@listings-rewrite.org|1
The Team <dev@listings-rewrite.org|1
<dev@listings-rewrite.org>|1
The Team  <dev@listings-rewrite.org>|0
The Team <dev@listings-rewrite.org> |0
The Team <dev@listings-rewrite.org>|0
a@mail.example.co.uk|1
The Team <a@mail.example.co.uk>|0
The Team <a@local.net>|0
The Team <a@home.arpa.net>|0
The Team <a@internal.example.co.uk>|0
The Team <a@onion.org>|0
The Team <a@x.localnet>|0
The Team <a@xtest.org>|0
TABLE
check_table Homepage --homepage <<'TABLE'
https://listings-rewrite.invalid/|1
https://LISTINGS-REWRITE.INVALID./|1
https://www.example.org/listings-rewrite/|1
https://example.com/|1
https://tv.home.arpa/|1
https://listings.local/|1
https://x..org/|1
https://listings-rewrite.org/|0
https://code.listings-rewrite.org/project/|0
https://example.org.uk/|0
https://invalid.net/|0
http://listings-rewrite.org/|1
ftp://listings-rewrite.org/|1
https://listings-rewrite.org|1
listings-rewrite.org|1
https:///|1
https://dev@listings-rewrite.org/|1
https://listings-rewrite.org:8443/|1
https://listings-rewrite .org/|1
https://listings-rewrite.org/ x|1
|1
TABLE
# A control file with the Homepage twice, or without one.
for control in 'Homepage: https://listings-rewrite.org/\nHomepage: https://listings-rewrite.org/\n' \
               'Maintainer: The Team <dev@listings-rewrite.org>\n'; do
  rows=$((rows + 1))
  printf 'Source: listings-rewrite\n%b' "$control" > "$dir/control"
  status=0
  env -u LISTINGS_REWRITE_PLACEHOLDER_CONTACT python3 "$dir/check-offer-contact" --homepage < /dev/null 2> /dev/null ||
    status=$?
  [ "$status" = 1 ] || { echo "$control: status $status with --homepage, not 1"; failed=1; }
done
[ "$rows" = 74 ] || { echo "$rows rows of the tables read, not 74"; failed=1; }
[ "$failed" = 0 ] && echo "check-offer-contact: each address as the tables say"
exit "$failed"
