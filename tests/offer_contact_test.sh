#!/bin/sh
# SPDX-FileCopyrightText: 2026 the listings-rewrite developers
# SPDX-License-Identifier: MIT
# packaging/check-offer-contact passes a Maintainer whose address can
# receive mail, silently, and fails one that cannot or that is not written
# as Name <address>, saying so, each from a packaging/control of its own
# beside a copy of the script; --warn and
# LISTINGS_REWRITE_PLACEHOLDER_CONTACT=yes let the second pass, still saying
# so. The copy is run by python3, its interpreter, as the temporary
# directory may be mounted noexec.
#   offer_contact_test.sh CHECK
set -eu
check=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$check" "$dir/check-offer-contact"
failed=0
rows=0
# Maintainer | 0 if its address receives mail, 1 if not
while IFS='|' read -r maintainer expected; do
  rows=$((rows + 1))
  printf 'Source: listings-rewrite\nMaintainer: %s\n' "$maintainer" > "$dir/control"
  status=0
  env -u LISTINGS_REWRITE_PLACEHOLDER_CONTACT python3 "$dir/check-offer-contact" < /dev/null 2> "$dir/said" ||
    status=$?
  if [ "$status" != "$expected" ]; then
    echo "$maintainer: status $status, not $expected"
    failed=1
  fi
  for allowed in --warn placeholder; do
    status=0
    if [ $allowed = --warn ]; then
      env -u LISTINGS_REWRITE_PLACEHOLDER_CONTACT python3 "$dir/check-offer-contact" --warn < /dev/null \
        2> "$dir/warned" || status=$?
    else
      LISTINGS_REWRITE_PLACEHOLDER_CONTACT=yes python3 "$dir/check-offer-contact" < /dev/null 2> "$dir/warned" ||
        status=$?
    fi
    [ "$status" = 0 ] || { echo "$maintainer: status $status with $allowed"; failed=1; }
    cmp -s "$dir/said" "$dir/warned" || { echo "$maintainer: says other with $allowed"; failed=1; }
  done
  if [ "$expected" = 1 ] && ! grep -qF "$maintainer" "$dir/said"; then
    echo "$maintainer: refused without naming it"
    failed=1
  elif [ "$expected" = 0 ] && [ -s "$dir/said" ]; then
    echo "$maintainer: passes, but says something"
    failed=1
  fi
done <<'TABLE'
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
[ "$rows" = 51 ] || { echo "$rows rows of the table read, not 51"; failed=1; }
[ "$failed" = 0 ] && echo "check-offer-contact: each address as the table says"
exit "$failed"
